#pragma once

#include "host/extension/adapter/endpoint.h"

#include <string>
#include <variant>

namespace kelvo::adapter {

struct ResolutionFailure {
    int code = 0; // the resolver's error code (getaddrinfo)
    std::string host;
};

// Resolves for UDP in any family: the first IPv4 result, else the last
// IPv6 result. Address literals are taken as they are.
std::variant<ResolvedEndpoint, ResolutionFailure> resolveEndpoint(const Endpoint& endpoint);

} // namespace kelvo::adapter
