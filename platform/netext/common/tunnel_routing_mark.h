#pragma once

#include <cstdint>

namespace kelvo::netext {

// The routing mark on the tunnel process's own UDP sockets: packets that
// carry it bypass the tunnel and take the host's main routing table.
inline constexpr std::uint32_t kTunnelRoutingMark = 0x4b56; // "KV"

} // namespace kelvo::netext
