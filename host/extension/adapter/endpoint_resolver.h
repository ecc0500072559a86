#pragma once

#include "host/extension/adapter/endpoint.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <variant>

namespace kelvo::adapter {

struct ResolutionFailure {
    int code = 0; // the resolver's error code (getaddrinfo)
    std::string host;
};

// Whether this host has a route to an address now.
using Reachability = std::function<bool(const IpAddress&)>;

// Of resolved addresses: the first IPv4 one, else the last IPv6 one, among
// those `reachable` accepts; when it accepts none (or is empty), among all.
std::optional<IpAddress> chooseEndpointAddress(const std::vector<IpAddress>& addresses, const Reachability& reachable);

// Resolves for UDP in any family: the first IPv4 result, else the last
// IPv6 result, taken among the results that `reachable` accepts, so that a
// host without IPv4 (or without IPv6) uses the family it has; when it
// accepts none, among all. Address literals are taken as they are.
std::variant<ResolvedEndpoint, ResolutionFailure> resolveEndpoint(const Endpoint& endpoint,
                                                                  const Reachability& reachable = {});

} // namespace kelvo::adapter
