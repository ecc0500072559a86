#pragma once

#include "host/extension/adapter/ip_address.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::adapter {

// A peer endpoint as written: "host:port" (the host is everything before
// the first colon) or "[IPv6]:port". The port is read as the tunnel payload
// check reads it, so every endpoint that check accepts parses here.
struct Endpoint {
    std::string host;
    std::uint16_t port = 0;

    static std::optional<Endpoint> parse(std::string_view text);
    // The host when it is an address literal.
    std::optional<IpAddress> literal() const { return IpAddress::parse(host); }
};

// An endpoint after name resolution.
struct ResolvedEndpoint {
    IpAddress address;
    std::uint16_t port = 0;

    // "192.0.2.1:51820" or "[2001:db8::1]:51820".
    std::string text() const;
};

} // namespace kelvo::adapter
