// TAI64N timestamps for handshake initiations: 8 bytes of seconds offset
// by 2^62 + 10, then 4 bytes of nanoseconds, both big-endian, so byte-wise
// comparison orders them in time.
//
// Tai64nGenerator never hands out the same or a smaller value twice, even
// when the wall clock is coarse or steps backwards; a responder would
// otherwise drop the second of two initiations made in one clock tick.
#pragma once

#include <array>
#include <cstdint>

#include "engine/protocol/clock.h"

namespace kelvo::wg {

using Tai64n = std::array<std::uint8_t, 12>;

Tai64n tai64n_from_unix(Nanos since_epoch);

// True when a is strictly later than b.
bool tai64n_after(const Tai64n& a, const Tai64n& b);

class Tai64nGenerator {
 public:
  // The timestamp for `now` (wall time), raised to one nanosecond past
  // the previous result when it would not be later.
  Tai64n next(Nanos now);

 private:
  Nanos last_{-1};
};

}  // namespace kelvo::wg
