#pragma once

#include "engine/device/crypt_batch.h"
#include "engine/device/peer_timers.h"
#include "engine/device/session.h"
#include "engine/io/endpoint.h"
#include "engine/protocol/handshake.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace kelvo::device {

// One configured peer. `mutex` guards everything but the counters and the
// ordered queues, which have their own synchronisation.
class Peer : public std::enable_shared_from_this<Peer> {
public:
    // Packets kept while no session can carry them; the oldest go first.
    static constexpr size_t kMaxStaged = 1024;

    struct Staged {
        std::byte* slot;
        uint32_t size;
    };

    Peer(const wg::Bytes32& publicKey, wg::Clock& clock, wg::RandomSource& random, TimerAlarm* alarm = nullptr)
        : publicKey(publicKey), handshake(publicKey, clock, random), timers(alarm)
    {
    }

    const wg::Bytes32 publicKey;

    std::mutex mutex;
    wg::Handshake handshake;
    wg::Key32 presharedKey;
    std::shared_ptr<Session> current;
    std::shared_ptr<Session> previous;
    std::shared_ptr<Session> next; // responder's pair, until the peer uses it
    uint32_t pendingIndex = 0;     // our index of the handshake in flight
    std::optional<io::Endpoint> endpoint;
    PeerTimers timers;
    std::deque<Staged> staged;
    std::optional<wg::Nanos> lastInitiationSent;
    std::optional<wg::Nanos> lastHandshakeWall;
    bool removed = false;

    std::atomic<uint64_t> rxBytes{0};
    std::atomic<uint64_t> txBytes{0};

    OrderedQueue outbound;
    OrderedQueue inbound;
};

} // namespace kelvo::device
