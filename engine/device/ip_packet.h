#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kelvo::device {

// The addresses of an IP packet, as far as routing needs them.
struct IpAddresses {
    int family = 0; // 4 or 6
    std::array<uint8_t, 16> source{};
    std::array<uint8_t, 16> destination{};
    size_t length = 0; // the packet's own length field, header included
};

// Reads the version, addresses and length of an IPv4 or IPv6 packet;
// nothing when the bytes are too short or not IP.
std::optional<IpAddresses> readIpAddresses(std::span<const uint8_t> packet);

} // namespace kelvo::device
