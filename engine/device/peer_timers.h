#pragma once

#include "engine/device/timer_alarm.h"
#include "engine/protocol/clock.h"

#include <cstdint>
#include <optional>

namespace kelvo::device {

// The per-peer protocol timers as deadlines. Events move the deadlines;
// due() reports which have passed and disarms them. Only the owner's lock
// guards it; nothing here reads a clock by itself.
class PeerTimers {
public:
    // Monotonic times, as wg::Clock::monotonic() gives them.
    using TimePoint = wg::Nanos;
    using Duration = wg::Nanos;

    // Told of every deadline set, so that the timer thread need not poll.
    explicit PeerTimers(TimerAlarm* alarm = nullptr) : alarm_(alarm) {}

    enum Action : uint32_t {
        kNone = 0,
        kRetryHandshake = 1u << 0,  // no response in time: send a new initiation
        kGiveUpHandshake = 1u << 1, // attempts exhausted: drop staged packets
        kSendKeepalive = 1u << 2,   // received data, sent nothing back
        kNewHandshake = 1u << 3,    // sent data, heard nothing back
        kZeroKeys = 1u << 4,        // nothing new for three reject intervals
        kPersistentKeepalive = 1u << 5,
    };

    // An initiation left; `jitter` is added to the retry interval.
    void initiationSent(TimePoint now, Duration jitter);
    // A handshake finished (response taken or first data on a new pair).
    void handshakeComplete();
    // A new key pair was derived: key zeroing restarts.
    void sessionDerived(TimePoint now);
    // Data (not a keepalive) left for the peer.
    void dataSent(TimePoint now);
    // Any authenticated packet, keepalives too, left for the peer; the
    // persistent keepalive counts from the last one (what arrives does not
    // keep a path's state alive from our side).
    void authenticatedSent(TimePoint now);
    // Data (not a keepalive) came from the peer.
    void dataReceived(TimePoint now);
    // Any authenticated packet came from the peer.
    void authenticatedReceived(TimePoint now);

    void setPersistentKeepalive(uint16_t seconds, TimePoint now);
    uint16_t persistentKeepalive() const noexcept { return persistentSeconds_; }
    // Whether a handshake is under way (retries pending).
    bool handshakeInFlight() const noexcept { return retry_.has_value(); }
    int handshakeAttempts() const noexcept { return attempts_; }
    void stopAll();

    uint32_t due(TimePoint now);
    std::optional<TimePoint> nextDeadline() const;

private:
    void arm(std::optional<TimePoint>& deadline, TimePoint at);

    TimerAlarm* alarm_;
    std::optional<TimePoint> retry_;
    std::optional<TimePoint> keepalive_;
    std::optional<TimePoint> newHandshake_;
    std::optional<TimePoint> zeroKeys_;
    std::optional<TimePoint> persistent_;
    int attempts_ = 0;
    uint16_t persistentSeconds_ = 0;
};

} // namespace kelvo::device
