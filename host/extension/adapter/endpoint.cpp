/*
 * Parses endpoint text into a host and a port. It takes either a bracketed IPv6 address or a plain
 * host made of URL host characters. It also formats a resolved endpoint back into text, with
 * brackets for IPv6.
 */
#include "host/extension/adapter/endpoint.h"

#include <arpa/inet.h>

#include "host/shared/strict_parsing.h"

namespace kelvo::adapter {

namespace {

// Characters a URL host may hold (unreserved, sub-delimiters, percent).
bool isUrlHostCharacter(char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    static constexpr std::string_view kOthers = "-._~!$&'()*+,;=%";
    return kOthers.find(c) != std::string_view::npos;
}

} // namespace

std::optional<Endpoint> Endpoint::parse(std::string_view text)
{
    if (!text.empty() && text.front() == '[') {
        // In the bracketed form the host runs up to the first "]:", so "[fd00::1]:51820" gives
        // host fd00::1 and the port text 51820; only an IPv6 address is accepted inside the
        // brackets.
        const auto close = text.find("]:");
        if (close == std::string_view::npos)
            return std::nullopt;
        const auto host = text.substr(1, close - 1);
        auto address = IpAddress::parse(host);
        auto port = kelvo::parseUInt16(text.substr(close + 2));
        if (!address || address->family != AF_INET6 || !port)
            return std::nullopt;
        return Endpoint{std::string(host), *port};
    }
    const auto colon = text.find(':');
    // The first colon ends the host; a leading colon would leave an empty host, so it is refused.
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    const auto host = text.substr(0, colon);
    for (char c : host) {
        if (!isUrlHostCharacter(c))
            return std::nullopt;
    }
    auto port = kelvo::parseUInt16(text.substr(colon + 1));
    if (!port)
        return std::nullopt;
    return Endpoint{std::string(host), *port};
}

std::string ResolvedEndpoint::text() const
{
    if (address.family == AF_INET6)
        return "[" + address.text() + "]:" + std::to_string(port);
    return address.text() + ":" + std::to_string(port);
}

} // namespace kelvo::adapter
