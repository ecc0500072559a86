#include "engine/device/slot_pool.h"

#include <chrono>

namespace kelvo::device {

SlotPool::SlotPool(size_t slotSize, size_t slotCount)
    : slotSize_(slotSize), block_(new std::byte[slotSize * slotCount])
{
    free_.reserve(slotCount);
    for (size_t i = 0; i < slotCount; ++i)
        free_.push_back(block_.get() + i * slotSize);
}

std::byte* SlotPool::take(int waitMs)
{
    std::byte* slot = nullptr;
    return takeMany(&slot, 1, waitMs) == 1 ? slot : nullptr;
}

size_t SlotPool::takeMany(std::byte** out, size_t count, int waitMs)
{
    std::unique_lock lock(mutex_);
    if (free_.empty() && waitMs > 0)
        returned_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !free_.empty(); });
    size_t n = 0;
    while (n < count && !free_.empty()) {
        out[n++] = free_.back();
        free_.pop_back();
    }
    return n;
}

void SlotPool::give(std::byte* slot) { giveMany(&slot, 1); }

void SlotPool::giveMany(std::byte* const* slots, size_t count)
{
    if (count == 0)
        return;
    {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < count; ++i)
            free_.push_back(slots[i]);
    }
    returned_.notify_all();
}

size_t SlotPool::available() const
{
    std::lock_guard lock(mutex_);
    return free_.size();
}

} // namespace kelvo::device
