// IP addresses and prefixes (CIDR) for both families, with text forms
// "192.0.2.1", "2001:db8::1", "10.0.0.0/8", "fd00::/64".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvo::wg {

enum class IpFamily : std::uint8_t { kV4, kV6 };

struct IpAddress {
  IpFamily family = IpFamily::kV4;
  std::array<std::uint8_t, 16> bytes{};  // the first 4 used for IPv4

  static IpAddress v4(std::span<const std::uint8_t, 4> address);
  static IpAddress v6(std::span<const std::uint8_t, 16> address);
  // Accepts only a plain dotted quad or an IPv6 address (no zone, no port).
  static std::optional<IpAddress> parse(std::string_view text);

  std::size_t size() const { return family == IpFamily::kV4 ? 4 : 16; }
  std::span<const std::uint8_t> span() const { return std::span(bytes).first(size()); }
  std::size_t max_prefix() const { return size() * 8; }
  std::string to_string() const;

  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

struct IpPrefix {
  IpAddress address;
  std::uint8_t length = 0;

  // "address/length" with 0 <= length <= 32 (IPv4) or 128 (IPv6); a bare
  // address means the full length. Host bits are kept; see masked().
  static std::optional<IpPrefix> parse(std::string_view text);

  // The same prefix with every bit beyond `length` cleared.
  IpPrefix masked() const;
  std::string to_string() const;

  friend bool operator==(const IpPrefix&, const IpPrefix&) = default;
};

}  // namespace kelvo::wg
