/*
 * Parses just enough of a raw IPv4 or IPv6 header for routing, and rejects packets whose declared
 * length is zero or runs past the bytes given.
 */
#include "engine/device/ip_packet.h"

#include <cstring>

namespace kelvo::device {
namespace {

constexpr size_t kIpv4HeaderMin = 20;
constexpr size_t kIpv6Header = 40;

} // namespace

std::optional<IpAddresses> readIpAddresses(std::span<const uint8_t> packet)
{
    if (packet.empty())
        return std::nullopt;
    IpAddresses out;
    const int version = packet[0] >> 4;
    if (version == 4 && packet.size() >= kIpv4HeaderMin) {
        out.family = 4;
        std::memcpy(out.source.data(), &packet[12], 4);
        std::memcpy(out.destination.data(), &packet[16], 4);
        // IPv4's total length field already counts the header.
        out.length = (size_t(packet[2]) << 8) | packet[3];
    } else if (version == 6 && packet.size() >= kIpv6Header) {
        out.family = 6;
        std::memcpy(out.source.data(), &packet[8], 16);
        std::memcpy(out.destination.data(), &packet[24], 16);
        // The IPv6 payload length leaves out the fixed header, so 40 is added: a payload length of
        // 60 gives 100.
        out.length = ((size_t(packet[4]) << 8) | packet[5]) + kIpv6Header;
    } else {
        return std::nullopt;
    }
    if (out.length > packet.size() || out.length == 0)
        return std::nullopt;
    return out;
}

} // namespace kelvo::device
