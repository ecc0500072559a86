#pragma once

#include "engine/device/device_api.h"
#include "engine/device/logger.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace kelvo::bridge {

// Running engine instances by handle. Freed numbers are reused, smallest
// first. The lock only keeps the map itself sound; callers still serialise
// handle operations.
class HandleTable {
public:
    struct Entry {
        std::shared_ptr<device::DeviceApi> device;
        device::Logger logger;
    };

    static constexpr int32_t kHandleLimit = 2147483647;

    // Returns the new handle, or -1 when every number below the limit is taken.
    int32_t insert(Entry entry);
    std::shared_ptr<device::DeviceApi> find(int32_t handle) const;
    std::optional<Entry> findEntry(int32_t handle) const;
    std::shared_ptr<device::DeviceApi> remove(int32_t handle);
    size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<int32_t, Entry> entries_;
};

HandleTable& tunnelHandles();

} // namespace kelvo::bridge
