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
//
// The last `reserved` free slots go only to takers that ask for the
// reserve: the network receive path keeps buffers however much the other
// direction holds, so the handshakes that would free the rest get in.
class SlotPool {
public:
    enum class Use { kShared, kReserve };

    SlotPool(size_t slotSize, size_t slotCount, size_t reserved = 0);

    size_t slotSize() const noexcept { return slotSize_; }
    size_t slotCount() const noexcept { return slotCount_; }
    // A free slot, or null after waiting `waitMs` with none coming back.
    std::byte* take(int waitMs = 0, Use use = Use::kShared);
    // Takes up to `count` slots at once into `out`; returns how many.
    size_t takeMany(std::byte** out, size_t count, int waitMs, Use use = Use::kShared);
    void give(std::byte* slot);
    void giveMany(std::byte* const* slots, size_t count);
    size_t available() const;

private:
    size_t takeableLocked(Use use) const;

    size_t slotSize_;
    size_t slotCount_;
    size_t reserved_;
    std::unique_ptr<std::byte[]> block_;
    mutable std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::byte*> free_;
};

} // namespace kelvo::device
