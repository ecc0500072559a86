#pragma once

namespace kelvo::netext {

// Connection states as the host sees them; the numbers travel on the wire.
enum class VpnStatus : int {
    Invalid = 0,
    Disconnected = 1,
    Connecting = 2,
    Connected = 3,
    Reasserting = 4,
    Disconnecting = 5,
};

constexpr bool isValidStatusNumber(long long value) { return value >= 0 && value <= 5; }

} // namespace kelvo::netext
