#pragma once

#include "platform/netext/common/unique_fd.h"

#include <functional>
#include <thread>

namespace kelvo::adapter {

// Watches rtnetlink link and address changes on a thread of its own and
// reports each batch of them.
class PathMonitor {
public:
    explicit PathMonitor(std::function<void()> onChange);
    ~PathMonitor(); // stops watching and joins
    PathMonitor(const PathMonitor&) = delete;
    PathMonitor& operator=(const PathMonitor&) = delete;

private:
    void loop();

    std::function<void()> onChange_;
    netext::UniqueFd netlink_;
    netext::UniqueFd wake_;
    std::thread thread_;
};

} // namespace kelvo::adapter
