#pragma once

namespace kelvo::bridge {

// Connection status of a held tunnel configuration, with the numeric values
// the tunnel service reports (0 to 5).
enum class TunnelStatus : int {
    Invalid = 0,
    Disconnected = 1,
    Connecting = 2,
    Connected = 3,
    Reasserting = 4,
    Disconnecting = 5,
};

// Values outside 0..5 read as invalid: the bridge never trusts a number it does not know.
constexpr TunnelStatus tunnelStatusFromInt(int value) {
    return value >= 0 && value <= 5 ? static_cast<TunnelStatus>(value) : TunnelStatus::Invalid;
}

constexpr bool isInactive(TunnelStatus status) {
    return status == TunnelStatus::Invalid || status == TunnelStatus::Disconnected;
}

} // namespace kelvo::bridge
