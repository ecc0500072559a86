#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvo {

// Textual IPv4 (dotted quad) and IPv6 addresses as inet_pton reads them;
// embedded NULs and anything inet_pton refuses fail.
bool isIPv4Address(std::string_view text);
bool isIPv6Address(std::string_view text);

// Standard Base64 (RFC 4648 alphabet) with the padding required and no
// other characters; 32 bytes or nothing.
std::optional<std::array<std::byte, 32>> decodeBase64Key(std::string_view text);

// Decimal digits read by value, so any number of leading zeros is fine
// ("0032" is 32); a number above `max`, an empty text or anything but
// digits fails.
std::optional<std::uint64_t> parseDecimalDigits(std::string_view text, std::uint64_t max);

// A decimal unsigned 16-bit number with an optional leading sign, as a
// port is written ("+51820" and "051820" read, "-0" reads as 0, overflow
// fails). The tunnel payload check and the tunnel adapter both read ports
// with it, so every port the payload accepts starts a tunnel.
std::optional<std::uint16_t> parseUInt16(std::string_view text);

}  // namespace kelvo
