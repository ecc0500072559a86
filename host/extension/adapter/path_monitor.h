#pragma once

#include "host/extension/adapter/network_path.h"
#include "platform/netext/common/unique_fd.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kelvo::adapter {

// Watches rtnetlink link, address and route changes on a thread of its own
// and reports when the path to a followed destination has really changed:
// another output interface, source address or next hop. A burst of events
// is looked at once, after it settles; events of the ignored interface
// (the tunnel's own) are not looked at; an event that leaves every path as
// it was, or that leaves a destination without any route, reports nothing.
class PathMonitor {
public:
    using Lookup = std::function<std::optional<NetworkPath>(const IpAddress&)>;
    struct Options {
        std::function<void()> onPathChange;
        Lookup lookup; // the kernel's answer for the tunnel's routing mark when empty
        std::chrono::milliseconds settle{100};   // quiet time that ends a burst
        std::chrono::milliseconds longest{400};  // a burst never delays the look longer
    };

    explicit PathMonitor(Options options);
    ~PathMonitor(); // stops watching and joins
    PathMonitor(const PathMonitor&) = delete;
    PathMonitor& operator=(const PathMonitor&) = delete;

    // From now on, reports changes of the paths to `destinations` against
    // the paths they have now. Until the first call nothing is reported.
    void follow(std::vector<IpAddress> destinations, int ignoredInterface);

private:
    using Clock = std::chrono::steady_clock;
    void loop();
    // Whether the batch in `buffer` concerns an interface other than the ignored one.
    bool concernsOtherInterfaces(const char* buffer, std::size_t size) const;
    void lookAgain();

    Options options_;
    netext::UniqueFd netlink_;
    netext::UniqueFd wake_;
    mutable std::mutex mutex_;
    std::vector<IpAddress> destinations_;
    std::vector<std::optional<NetworkPath>> paths_; // the last path seen for each
    int ignoredInterface_ = 0;
    std::thread thread_;
};

} // namespace kelvo::adapter
