// A UDP endpoint: address and port, in text "192.0.2.1:51820" or
// "[2001:db8::1]:51820".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/routing/ip_prefix.h"

namespace kelvo::wg {

struct Endpoint {
  IpAddress address;
  std::uint16_t port = 0;

  // IPv6 addresses must be bracketed; the port must be 1..65535. Host
  // names and IPv6 zone suffixes are not accepted.
  static std::optional<Endpoint> parse(std::string_view text);
  std::string to_string() const;

  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

}  // namespace kelvo::wg
