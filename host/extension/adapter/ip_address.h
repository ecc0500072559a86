#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::adapter {

// An IPv4 or IPv6 address in network byte order.
struct IpAddress {
    int family = 0; // AF_INET or AF_INET6
    std::uint8_t bytes[16] = {};

    static std::optional<IpAddress> parse(std::string_view text);
    std::size_t size() const;
    int maxPrefix() const { return static_cast<int>(size() * 8); }
    std::string text() const;
    // The address with every bit past the prefix cleared.
    IpAddress masked(int prefix) const;
    bool operator==(const IpAddress& other) const;
};

// An address with a prefix length: "10.0.0.2/32", "fd00::2/128", or a bare
// address meaning the single host. The last "/" separates the prefix, a
// decimal number from 0 to 255 read by value (leading zeros are fine); above
// the family's maximum it is taken as that maximum.
struct IpAddressRange {
    IpAddress address;
    int prefix = 0;

    static std::optional<IpAddressRange> parse(std::string_view text);
};

// "255.255.255.0" for 24.
std::string ipv4MaskText(int prefix);

} // namespace kelvo::adapter
