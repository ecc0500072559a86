#pragma once

#include "platform/netext/common/vpn_status.h"

namespace kelvo::bridge {

// Connection status of a held tunnel configuration: the tunnel service's own
// status values (0 to 5), so no translation is needed between the two.
using TunnelStatus = kelvo::netext::VpnStatus;

// Values outside 0..5 read as invalid: the bridge never trusts a number it does not know.
constexpr TunnelStatus tunnelStatusFromInt(int value) {
    return kelvo::netext::isValidStatusNumber(value) ? static_cast<TunnelStatus>(value)
                                                     : TunnelStatus::Invalid;
}

constexpr bool isInactive(TunnelStatus status) {
    return status == TunnelStatus::Invalid || status == TunnelStatus::Disconnected;
}

} // namespace kelvo::bridge
