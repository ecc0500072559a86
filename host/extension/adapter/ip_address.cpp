/*
 * Converts addresses between text and bytes with inet_pton and inet_ntop, trying IPv4 before IPv6.
 * It also masks host bits, compares addresses of one family, and parses address ranges whose
 * prefix is clamped to the family's width. IPv4 mask text is made by masking an all-ones address.
 */
#include "host/extension/adapter/ip_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "host/shared/strict_parsing.h"

namespace kelvo::adapter {

std::optional<IpAddress> IpAddress::parse(std::string_view text)
{
    // inet_pton needs a NUL-terminated string, and a string_view need not end in one.
    const std::string copy(text);
    IpAddress address;
    if (::inet_pton(AF_INET, copy.c_str(), address.bytes) == 1) {
        address.family = AF_INET;
        return address;
    }
    if (::inet_pton(AF_INET6, copy.c_str(), address.bytes) == 1) {
        address.family = AF_INET6;
        return address;
    }
    return std::nullopt;
}

std::size_t IpAddress::size() const
{
    return family == AF_INET ? 4 : 16;
}

std::string IpAddress::text() const
{
    char buffer[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(family, bytes, buffer, sizeof buffer);
    return buffer;
}

IpAddress IpAddress::masked(int prefix) const
{
    IpAddress out = *this;
    for (std::size_t i = 0; i < size(); ++i) {
        // The prefix bits that fall in byte i. For prefix 20, byte 2 keeps 4 bits (mask 0xF0) and
        // byte 3 keeps none.
        const int bitsHere = std::max(0, std::min(8, prefix - static_cast<int>(i) * 8));
        const auto mask = static_cast<std::uint8_t>(bitsHere == 0 ? 0 : 0xFF << (8 - bitsHere));
        out.bytes[i] &= mask;
    }
    return out;
}

bool IpAddress::operator==(const IpAddress& other) const
{
    // Only the family's bytes are compared, so leftover bytes past an IPv4 address do not matter.
    return family == other.family && std::memcmp(bytes, other.bytes, size()) == 0;
}

std::optional<IpAddressRange> IpAddressRange::parse(std::string_view text)
{
    // With no "/", slash is npos and substr(0, npos) is the whole text.
    const auto slash = text.rfind('/');
    auto address = IpAddress::parse(text.substr(0, slash));
    if (!address)
        return std::nullopt;
    IpAddressRange range{*address, address->maxPrefix()};
    if (slash == std::string_view::npos)
        return range;
    constexpr std::uint64_t kMaxPrefixText = 255;
    const auto value = kelvo::parseDecimalDigits(text.substr(slash + 1), kMaxPrefixText);
    if (!value)
        return std::nullopt;
    range.prefix = std::min(static_cast<int>(*value), address->maxPrefix());
    return range;
}

std::string ipv4MaskText(int prefix)
{
    IpAddress mask;
    mask.family = AF_INET;
    std::memset(mask.bytes, 0xFF, 4);
    return mask.masked(prefix).text();
}

} // namespace kelvo::adapter
