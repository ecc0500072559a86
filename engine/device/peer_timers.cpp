/*
 * Keeps each protocol timer as an optional monotonic deadline. Event methods arm or clear
 * deadlines, and arm also tells the alarm so the timer thread knows when to wake. due() turns
 * passed deadlines into action bits and disarms them, so each arming fires at most once.
 */
#include "engine/device/peer_timers.h"
#include "engine/protocol/constants.h"

#include <algorithm>

namespace kelvo::device {

using namespace kelvo::wg;

// Initiations sent before a handshake is given up.
constexpr int kMaxAttempts = int(kRekeyAttemptTime / kRekeyTimeout);

namespace {

// A passed deadline is cleared here, so a later due() does not report it again.
bool passed(std::optional<wg::Nanos>& deadline, wg::Nanos now)
{
    if (!deadline || *deadline > now)
        return false;
    deadline.reset();
    return true;
}

} // namespace

void PeerTimers::arm(std::optional<TimePoint>& deadline, TimePoint at)
{
    deadline = at;
    if (alarm_ != nullptr)
        alarm_->armed(at);
}

void PeerTimers::initiationSent(TimePoint now, Duration jitter)
{
    ++attempts_;
    arm(retry_, now + kRekeyTimeout + jitter);
}

void PeerTimers::handshakeComplete()
{
    retry_.reset();
    attempts_ = 0;
}

void PeerTimers::sessionDerived(TimePoint now) { arm(zeroKeys_, now + kZeroKeysAfter); }

void PeerTimers::dataSent(TimePoint now)
{
    // Only the first send arms it, so a stream of sends does not push the deadline back;
    // authenticatedReceived clears it.
    if (!newHandshake_)
        arm(newHandshake_, now + kKeepaliveTimeout + kRekeyTimeout);
}

void PeerTimers::authenticatedSent(TimePoint now)
{
    keepalive_.reset();
    if (persistentSeconds_ > 0)
        arm(persistent_, now + std::chrono::seconds(persistentSeconds_));
}

void PeerTimers::dataReceived(TimePoint now)
{
    // Likewise the first data received sets the deadline, and any authenticated send clears it.
    if (!keepalive_)
        arm(keepalive_, now + kKeepaliveTimeout);
}

void PeerTimers::authenticatedReceived(TimePoint) { newHandshake_.reset(); }

void PeerTimers::setPersistentKeepalive(uint16_t seconds, TimePoint now)
{
    persistentSeconds_ = seconds;
    if (seconds == 0)
        persistent_.reset();
    else
        arm(persistent_, now + std::chrono::seconds(seconds));
}

void PeerTimers::stopAll()
{
    retry_.reset();
    keepalive_.reset();
    newHandshake_.reset();
    zeroKeys_.reset();
    persistent_.reset();
    attempts_ = 0;
}

uint32_t PeerTimers::due(TimePoint now)
{
    uint32_t actions = kNone;
    if (passed(retry_, now)) {
        // attempts_ counts initiations sent; once it reaches kMaxAttempts, an expiring retry gives
        // up and resets the count instead of retrying.
        if (attempts_ >= kMaxAttempts) {
            actions |= kGiveUpHandshake;
            attempts_ = 0;
        } else {
            actions |= kRetryHandshake;
        }
    }
    if (passed(keepalive_, now))
        actions |= kSendKeepalive;
    if (passed(newHandshake_, now))
        actions |= kNewHandshake;
    if (passed(zeroKeys_, now))
        actions |= kZeroKeys;
    if (passed(persistent_, now))
        actions |= kPersistentKeepalive;
    return actions;
}

std::optional<wg::Nanos> PeerTimers::nextDeadline() const
{
    std::optional<TimePoint> next;
    // A deadline already in the past is still returned, so the caller wakes at once.
    for (const auto& d : {retry_, keepalive_, newHandshake_, zeroKeys_, persistent_}) {
        if (d && (!next || *d < *next))
            next = d;
    }
    return next;
}

} // namespace kelvo::device
