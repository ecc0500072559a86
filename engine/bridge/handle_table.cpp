/*
 * Implements the handle map: each operation takes the one mutex, and the ordered std::map lets
 * insert find the smallest free number by walking the keys in order. Lookups return copies, so a
 * device found here stays alive for the caller even if another call removes its entry.
 */
#include "engine/bridge/handle_table.h"

namespace kelvo::bridge {

int32_t HandleTable::insert(Entry entry)
{
    std::lock_guard lock(mutex_);
    int32_t candidate = 0;
    // Keys are ordered: the first gap in 0, 1, 2, ... is the smallest free number.
    for (const auto& [handle, unused] : entries_) {
        if (handle != candidate)
            break;
        // Example: keys 0, 1, 3 stop at candidate 2. Reaching the last number while it is taken
        // returns -1 before the increment could overflow, so handles stay within 0 to kHandleLimit
        // - 1.
        if (candidate == kHandleLimit - 1)
            return -1;
        ++candidate;
    }
    entries_.emplace(candidate, std::move(entry));
    return candidate;
}

std::shared_ptr<device::DeviceApi> HandleTable::find(int32_t handle) const
{
    std::lock_guard lock(mutex_);
    auto it = entries_.find(handle);
    return it == entries_.end() ? nullptr : it->second.device;
}

std::optional<HandleTable::Entry> HandleTable::findEntry(int32_t handle) const
{
    std::lock_guard lock(mutex_);
    auto it = entries_.find(handle);
    if (it == entries_.end())
        return std::nullopt;
    return it->second;
}

std::shared_ptr<device::DeviceApi> HandleTable::remove(int32_t handle)
{
    std::lock_guard lock(mutex_);
    auto it = entries_.find(handle);
    if (it == entries_.end())
        return nullptr;
    // The device is moved out before the erase so the caller receives the reference the table
    // held.
    auto device = std::move(it->second.device);
    entries_.erase(it);
    return device;
}

size_t HandleTable::size() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

HandleTable& tunnelHandles()
{
    // A function-local static, created on first use with thread-safe initialisation.
    static HandleTable table;
    return table;
}

} // namespace kelvo::bridge
