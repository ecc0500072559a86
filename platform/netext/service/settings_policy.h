#pragma once

#include "platform/netext/common/network_settings.h"
#include "platform/netext/service/rtnetlink.h"

#include <optional>
#include <string>
#include <vector>

namespace kelvo::netext {

// What an extension may ask of the machine. The extension runs as the
// user who started the tunnel, and any process of that user can write to
// its channel, so its settings are checked here before anything is
// applied:
// - addresses are unicast, of their family, and on no network that another
//   interface already has (so the tunnel can claim no address of the LAN,
//   its gateway or loopback);
// - routes are only the all-traffic routes and host routes for the
//   tunnel's own addresses, which all go to the tunnel's own table; no
//   excluded routes;
// - DNS servers are unicast addresses, search and match domains DNS names;
// - the MTU fits the interface and the families it carries.

struct AddressRange {
    IpAddress address;
    int prefixLength = 0;
};

// The address ranges of every interface except `tunnelInterface`.
std::vector<AddressRange> networksOfOtherInterfaces(const std::string& tunnelInterface);

// Nothing when the settings may be applied, else why they may not.
std::optional<std::string> checkNetworkSettings(const NetworkSettings& settings,
                                                const std::vector<AddressRange>& otherNetworks);

// A host name or domain as resolv.conf and resolvers take it: labels of
// letters, digits, hyphens and underscores, 1 to 63 bytes each, at most 253
// bytes in all, one optional trailing dot.
bool isDnsName(const std::string& name);

} // namespace kelvo::netext
