/*
 * Parses and formats host:port endpoint text, where brackets are required exactly when the host is
 * IPv6.
 */
#include "engine/routing/endpoint.h"

#include <algorithm>
#include <charconv>

namespace kelvo::wg {

std::optional<Endpoint> Endpoint::parse(std::string_view text) {
  // The last colon splits off the port, because IPv6 hosts contain colons: "[::1]:80" gives host
  // "[::1]" and port "80".
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);

  auto address = IpAddress::parse(host);
  // This refuses a bracketed IPv4 host or a bare IPv6 one. For example, "::1:80" splits into host
  // "::1" and port "80", and is refused because the host has no brackets.
  if (!address || bracketed != (address->family == IpFamily::kV6)) return std::nullopt;
  // Only digits are allowed, with no sign or spaces. Five digits keep from_chars in range, so the
  // 1..65535 check below decides; "70000" passes here but fails there.
  if (port_text.empty() || port_text.size() > 5 ||
      !std::all_of(port_text.begin(), port_text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  unsigned port = 0;
  std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port == 0 || port > 65535) return std::nullopt;
  return Endpoint{*address, static_cast<std::uint16_t>(port)};
}

std::string Endpoint::to_string() const {
  const std::string host = address.to_string();
  const std::string port_text = std::to_string(port);
  return address.family == IpFamily::kV6 ? "[" + host + "]:" + port_text : host + ":" + port_text;
}

}  // namespace kelvo::wg
