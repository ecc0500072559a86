/*
 * Parses, formats and masks IP addresses and prefixes. Both families use one 16-byte array, with
 * IPv4 in its first four bytes and the family field telling them apart. A parsed prefix keeps its
 * host bits as typed, and masked() produces the canonical form with every bit past the length
 * cleared.
 */
#include "engine/routing/ip_prefix.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

namespace kelvo::wg {

IpAddress IpAddress::v4(std::span<const std::uint8_t, 4> address) {
  IpAddress a;
  std::copy(address.begin(), address.end(), a.bytes.begin());
  return a;
}

IpAddress IpAddress::v6(std::span<const std::uint8_t, 16> address) {
  IpAddress a;
  a.family = IpFamily::kV6;
  std::copy(address.begin(), address.end(), a.bytes.begin());
  return a;
}

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  // inet_pton wants a terminated string; addresses are short.
  if (text.empty() || text.size() > 45) return std::nullopt;
  const std::string copy(text);
  IpAddress a;
  // IPv4 is tried first and keeps the default family; only the IPv6 branch sets kV6.
  if (inet_pton(AF_INET, copy.c_str(), a.bytes.data()) == 1) return a;
  if (inet_pton(AF_INET6, copy.c_str(), a.bytes.data()) == 1) {
    a.family = IpFamily::kV6;
    return a;
  }
  return std::nullopt;
}

std::string IpAddress::to_string() const {
  char out[INET6_ADDRSTRLEN] = {};
  // out starts zeroed, so a failed inet_ntop yields an empty string.
  inet_ntop(family == IpFamily::kV4 ? AF_INET : AF_INET6, bytes.data(), out, sizeof out);
  return out;
}

std::optional<IpPrefix> IpPrefix::parse(std::string_view text) {
  // With no slash, substr(0, npos) takes the whole text, and the prefix covers a single host: /32
  // or /128.
  const auto slash = text.find('/');
  auto address = IpAddress::parse(text.substr(0, slash));
  if (!address) return std::nullopt;
  IpPrefix prefix{*address, static_cast<std::uint8_t>(address->max_prefix())};
  if (slash == std::string_view::npos) return prefix;
  const std::string_view digits = text.substr(slash + 1);
  if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
      })) {
    return std::nullopt;
  }
  unsigned length = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), length);
  if (length > address->max_prefix()) return std::nullopt;
  prefix.length = static_cast<std::uint8_t>(length);
  return prefix;
}

IpPrefix IpPrefix::masked() const {
  IpPrefix out = *this;
  for (std::size_t i = 0; i < out.address.bytes.size(); ++i) {
    const std::size_t first_bit = i * 8;
    if (first_bit >= length) {
      out.address.bytes[i] = 0;
    } else if (length - first_bit < 8) {
      // 0xff << k is computed as int, and the cast keeps its low byte, which is the mask of the
      // top length - first_bit bits.
      out.address.bytes[i] &= static_cast<std::uint8_t>(0xff << (8 - (length - first_bit)));
    }
  }
  return out;
}

std::string IpPrefix::to_string() const { return address.to_string() + "/" + std::to_string(length); }

}  // namespace kelvo::wg
