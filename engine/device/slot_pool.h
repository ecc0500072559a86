#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace kelvo::device {

// Fixed-size packet buffers carved from one block, handed out and taken
// back without allocating. When the pool is dry, take() waits briefly so
// that a fast reader slows down instead of dropping everything.
class SlotPool {
public:
    SlotPool(size_t slotSize, size_t slotCount);

    size_t slotSize() const noexcept { return slotSize_; }
    // A free slot, or null after waiting `waitMs` with none coming back.
    std::byte* take(int waitMs = 0);
    // Takes up to `count` slots at once into `out`; returns how many.
    size_t takeMany(std::byte** out, size_t count, int waitMs);
    void give(std::byte* slot);
    void giveMany(std::byte* const* slots, size_t count);
    size_t available() const;

private:
    size_t slotSize_;
    std::unique_ptr<std::byte[]> block_;
    mutable std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::byte*> free_;
};

} // namespace kelvo::device
