/*
 * Turns a tunnel configuration into system network settings. Interface addresses become per-family
 * addresses plus a route for their network. Every peer's allowed IPs become routes with no address
 * attached. DNS is set only when servers are given. The MTU is either the configured one or a
 * fixed overhead.
 */
#include "host/extension/adapter/network_settings_builder.h"

#include <netinet/in.h>

#include <algorithm>

namespace kelvo::adapter {

namespace {
constexpr const char* kRemoteAddress = "127.0.0.1";
constexpr int kMaxIpv6InterfacePrefix = 120;
constexpr int kTunnelOverheadBytes = 80;
} // namespace

netext::NetworkSettings buildNetworkSettings(const TunnelConfiguration& configuration)
{
    netext::NetworkSettings settings;
    settings.tunnelRemoteAddress = kRemoteAddress;
    netext::Ipv4Settings v4;
    netext::Ipv6Settings v6;
    for (const auto& range : configuration.interface.addresses) {
        const std::string address = range.address.text();
        const std::string network = range.address.masked(range.prefix).text();
        if (range.address.family == AF_INET) {
            v4.addresses.push_back(address);
            v4.subnetMasks.push_back(ipv4MaskText(range.prefix));
            // Interface routes carry the interface address; routes for allowed IPs carry none.
            v4.includedRoutes.push_back({network, ipv4MaskText(range.prefix), address});
        } else {
            v6.addresses.push_back(address);
            // The interface prefix is capped at 120, so /128 becomes /120, while the route keeps
            // the full /128.
            v6.prefixLengths.push_back(std::min(range.prefix, kMaxIpv6InterfacePrefix));
            v6.includedRoutes.push_back({network, range.prefix, address});
        }
    }
    for (const auto& peer : configuration.peers) {
        for (const auto& allowed : peer.allowedIPs) {
            const std::string network = allowed.address.masked(allowed.prefix).text();
            if (allowed.address.family == AF_INET)
                v4.includedRoutes.push_back({network, ipv4MaskText(allowed.prefix), std::nullopt});
            else
                v6.includedRoutes.push_back({network, allowed.prefix, std::nullopt});
        }
    }
    // A family appears in the settings only when it has an address or a route.
    if (!v4.addresses.empty() || !v4.includedRoutes.empty())
        settings.ipv4 = std::move(v4);
    if (!v6.addresses.empty() || !v6.includedRoutes.empty())
        settings.ipv6 = std::move(v6);

    // The search domains are applied only alongside at least one server.
    if (!configuration.interface.dns.empty()) {
        netext::DnsSettings dns;
        for (const auto& server : configuration.interface.dns)
            dns.servers.push_back(server.text());
        dns.searchDomains = configuration.interface.dnsSearch;
        dns.matchDomains = std::vector<std::string>{""};
        settings.dns = std::move(dns);
    }
    // An unset MTU or 0 means the system derives it, given 80 bytes of tunnel overhead.
    const auto mtu = configuration.interface.mtu.value_or(0);
    if (mtu == 0)
        settings.tunnelOverheadBytes = kTunnelOverheadBytes;
    else
        settings.mtu = mtu;
    return settings;
}

} // namespace kelvo::adapter
