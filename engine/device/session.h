#pragma once

#include "engine/protocol/keypair.h"
#include "engine/protocol/replay_window.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kelvo::device {

// One key pair in use with a peer: the derived keys plus what the device
// tracks around them (the next send counter, the replay window, whether the
// peer has used it yet).
class Session {
public:
    explicit Session(wg::Keypair keys) : keys_(std::move(keys)) {}

    const wg::Keypair& keys() const noexcept { return keys_; }
    uint32_t localIndex() const noexcept { return keys_.local_index; }
    bool initiator() const noexcept { return keys_.initiator; }
    wg::Nanos created() const noexcept { return keys_.created; }

    // Reserves `count` consecutive send counters; returns the first.
    uint64_t reserveCounters(uint64_t count) noexcept { return sendCounter_.fetch_add(count, std::memory_order_relaxed); }
    uint64_t sendCounter() const noexcept { return sendCounter_.load(std::memory_order_relaxed); }

    // Replay window; callers hold the peer's inbound delivery order.
    bool acceptCounter(uint64_t counter)
    {
        std::lock_guard lock(replayMutex_);
        return replay_.accept(counter);
    }
    bool mayAcceptCounter(uint64_t counter)
    {
        std::lock_guard lock(replayMutex_);
        return replay_.check(counter);
    }

    // Whether the device may send with it, or must wait for the peer.
    bool usableAt(wg::Nanos now) const noexcept;
    bool expiredAt(wg::Nanos now) const noexcept;

    std::atomic<bool> received{false};

private:
    wg::Keypair keys_;
    std::atomic<uint64_t> sendCounter_{0};
    std::mutex replayMutex_;
    wg::ReplayWindow replay_;
};

} // namespace kelvo::device
