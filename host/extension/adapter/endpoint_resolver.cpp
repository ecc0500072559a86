/*
 * Resolves a peer endpoint to one address and port. An address literal is used as written.
 * Otherwise getaddrinfo is asked for UDP results in any family, and each IPv4 or IPv6 result is
 * copied into an IpAddress. chooseEndpointAddress then prefers the results the reachability test
 * accepts, and falls back to all of them.
 */
#include "host/extension/adapter/endpoint_resolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <optional>
#include <vector>

namespace kelvo::adapter {

namespace {

// The first IPv4 address, else the last IPv6 one, among those `accept` takes.
template <typename Accept>
std::optional<IpAddress> pick(const std::vector<IpAddress>& addresses, Accept accept)
{
    // Each accepted IPv6 address overwrites this, so the last one wins. For [v6a, v6b] the result
    // is v6b; for [v6a, v6b, v4] it is v4.
    std::optional<IpAddress> lastV6;
    for (const auto& address : addresses) {
        if (!accept(address))
            continue;
        if (address.family == AF_INET)
            return address;
        lastV6 = address;
    }
    return lastV6;
}

} // namespace

std::optional<IpAddress> chooseEndpointAddress(const std::vector<IpAddress>& addresses, const Reachability& reachable)
{
    // An empty std::function tests false, so without a reachability test the filtered pass is
    // skipped.
    auto chosen = reachable ? pick(addresses, reachable) : std::nullopt;
    // This accept-all pass returns nothing only for an empty list, because any non-IPv4 entry
    // lands in lastV6.
    return chosen ? chosen : pick(addresses, [](const IpAddress&) { return true; });
}

std::variant<ResolvedEndpoint, ResolutionFailure> resolveEndpoint(const Endpoint& endpoint, const Reachability& reachable)
{
    // A literal skips both DNS and the reachability test.
    if (auto literal = endpoint.literal())
        return ResolvedEndpoint{*literal, endpoint.port};

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* results = nullptr;
    // No service is given; the port always comes from the endpoint.
    const int code = ::getaddrinfo(endpoint.host.c_str(), nullptr, &hints, &results);
    if (code != 0)
        return ResolutionFailure{code, endpoint.host};

    std::vector<IpAddress> addresses;
    for (addrinfo* r = results; r; r = r->ai_next) {
        IpAddress address;
        if (r->ai_family == AF_INET) {
            address.family = AF_INET;
            std::memcpy(address.bytes, &reinterpret_cast<sockaddr_in*>(r->ai_addr)->sin_addr, 4);
        } else if (r->ai_family == AF_INET6) {
            address.family = AF_INET6;
            std::memcpy(address.bytes, &reinterpret_cast<sockaddr_in6*>(r->ai_addr)->sin6_addr, 16);
        } else {
            continue;
        }
        addresses.push_back(address);
    }
    ::freeaddrinfo(results);
    if (const auto chosen = chooseEndpointAddress(addresses, reachable))
        return ResolvedEndpoint{*chosen, endpoint.port};
    // Every result was of another family, so there is no usable address.
    return ResolutionFailure{EAI_NONAME, endpoint.host};
}

} // namespace kelvo::adapter
