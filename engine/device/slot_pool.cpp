/*
 * Carves one contiguous block into fixed-size slots held on a free stack. Takers pop slots under
 * the mutex, and give or giveMany push them back and wake waiters. The last `reserved` free slots
 * can be taken only with Use::kReserve.
 */
#include "engine/device/slot_pool.h"

#include <chrono>

namespace kelvo::device {

SlotPool::SlotPool(size_t slotSize, size_t slotCount, size_t reserved)
    : slotSize_(slotSize), slotCount_(slotCount), reserved_(reserved), block_(new std::byte[slotSize * slotCount])
{
    free_.reserve(slotCount);
    for (size_t i = 0; i < slotCount; ++i)
        free_.push_back(block_.get() + i * slotSize);
}

std::byte* SlotPool::take(int waitMs, Use use)
{
    std::byte* slot = nullptr;
    return takeMany(&slot, 1, waitMs, use) == 1 ? slot : nullptr;
}

size_t SlotPool::takeableLocked(Use use) const
{
    if (use == Use::kReserve)
        return free_.size();
    // Other takers see only the slots above the reserve: with 10 free and 4 reserved, 6 are
    // takeable; with 3 free, none are.
    return free_.size() > reserved_ ? free_.size() - reserved_ : 0;
}

size_t SlotPool::takeMany(std::byte** out, size_t count, int waitMs, Use use)
{
    std::unique_lock lock(mutex_);
    // Waits at most waitMs for a slot to come back, then takes what is there, which may be fewer
    // than count or none.
    if (takeableLocked(use) == 0 && waitMs > 0)
        returned_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return takeableLocked(use) > 0; });
    const size_t takeable = takeableLocked(use);
    size_t n = 0;
    while (n < count && n < takeable) {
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
