// Every limit and timer value of the protocol, in one place. The device's
// timers and the protocol code read them from here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kelvo::wg {

using namespace std::chrono_literals;

// Message counts.
constexpr std::uint64_t kRekeyAfterMessages = std::uint64_t{1} << 60;
constexpr std::uint64_t kRejectAfterMessages = UINT64_MAX - (std::uint64_t{1} << 13);  // 2^64 - 2^13 - 1

// Timers.
constexpr std::chrono::nanoseconds kRekeyAfterTime = 120s;
constexpr std::chrono::nanoseconds kRejectAfterTime = 180s;
constexpr std::chrono::nanoseconds kRekeyAttemptTime = 90s;
constexpr std::chrono::nanoseconds kRekeyTimeout = 5s;
constexpr std::chrono::nanoseconds kRekeyTimeoutJitterMax = 334ms;
constexpr std::chrono::nanoseconds kKeepaliveTimeout = 10s;
// An initiator that only receives rekeys when its key pair is this old.
constexpr std::chrono::nanoseconds kRekeyOnReceiveAge = kRejectAfterTime - kKeepaliveTimeout - kRekeyTimeout;
// Key material of a silent peer is wiped after this long.
constexpr std::chrono::nanoseconds kZeroKeysAfter = 3 * kRejectAfterTime;

// Cookies: the responder's secret and a held cookie both live this long.
constexpr std::chrono::nanoseconds kCookieSecretLifetime = 120s;
constexpr std::chrono::nanoseconds kCookieLifetime = 120s;

// A responder processes at most this many initiations per second per peer.
constexpr int kInitiationsPerSecond = 50;
constexpr std::chrono::nanoseconds kMinInitiationInterval = std::chrono::nanoseconds(1s) / kInitiationsPerSecond;

// Replay protection: counters this far behind the newest are refused.
constexpr std::size_t kReplayWindowBits = 8192;

// Transport payloads are zero-padded to a multiple of this.
constexpr std::size_t kPaddingMultiple = 16;

}  // namespace kelvo::wg
