#include "host/extension/adapter/endpoint_resolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <optional>

namespace kelvo::adapter {

std::variant<ResolvedEndpoint, ResolutionFailure> resolveEndpoint(const Endpoint& endpoint)
{
    if (auto literal = endpoint.literal())
        return ResolvedEndpoint{*literal, endpoint.port};

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* results = nullptr;
    const int code = ::getaddrinfo(endpoint.host.c_str(), nullptr, &hints, &results);
    if (code != 0)
        return ResolutionFailure{code, endpoint.host};

    std::optional<IpAddress> firstV4;
    std::optional<IpAddress> lastV6;
    for (addrinfo* r = results; r; r = r->ai_next) {
        IpAddress address;
        if (r->ai_family == AF_INET && !firstV4) {
            address.family = AF_INET;
            std::memcpy(address.bytes, &reinterpret_cast<sockaddr_in*>(r->ai_addr)->sin_addr, 4);
            firstV4 = address;
        } else if (r->ai_family == AF_INET6) {
            address.family = AF_INET6;
            std::memcpy(address.bytes, &reinterpret_cast<sockaddr_in6*>(r->ai_addr)->sin6_addr, 16);
            lastV6 = address;
        }
    }
    ::freeaddrinfo(results);
    if (firstV4)
        return ResolvedEndpoint{*firstV4, endpoint.port};
    if (lastV6)
        return ResolvedEndpoint{*lastV6, endpoint.port};
    return ResolutionFailure{EAI_NONAME, endpoint.host};
}

} // namespace kelvo::adapter
