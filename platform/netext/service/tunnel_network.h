#pragma once

#include "platform/netext/common/network_settings.h"
#include "platform/netext/common/tunnel_routing_mark.h"
#include "platform/netext/service/dns_configurator.h"
#include "platform/netext/service/rtnetlink.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::netext {

// Applies an extension's network settings to its TUN interface and
// remembers everything it changed outside the interface, so that teardown
// leaves the system as it was.
//
// Routes for all traffic do not go in the main table: they go in a table of
// their own, selected by two policy rules per family (the arrangement
// wg-quick popularised): "lookup main suppress_prefixlength 0" first, so
// that more specific routes of the main table still win, then "not fwmark
// M lookup TABLE". The extension's UDP sockets carry M from birth (the
// service makes them, udp_socket_provider.h), so
// the tunnel's own encrypted packets take the main table and never loop
// back into the tunnel. The main table is never changed: host routes for
// the tunnel's own addresses go to the tunnel's table too.
//
// The tunnel's table also holds an unreachable default route per family at
// the worst metric. The interface's own routes vanish with the interface
// when the service dies; while the rules remain, traffic then meets that
// route and fails instead of leaving in clear. The next start of the
// service removes both (removeStaleRules).
//
// Settings reach apply() only after checkNetworkSettings (settings_policy.h).
class TunnelNetwork {
public:
    static constexpr std::uint32_t kFwmark = kTunnelRoutingMark;
    static constexpr std::uint32_t kRouteTable = 0x4b56;
    static constexpr std::uint32_t kSuppressPriority = 32100;
    static constexpr std::uint32_t kTunnelPriority = 32101;
    static constexpr std::uint32_t kFailClosedMetric = 0xFFFFFFFF;

    TunnelNetwork(Rtnetlink& netlink, int ifindex, DnsConfigurator* dns);

    // When the rules wait, apply() installs default routes in the tunnel's
    // table but not yet the two rules that turn all traffic there: the
    // extension's sockets are only marked once they exist, and traffic
    // turned to the tunnel before that would carry the tunnel's own
    // handshake into the tunnel. releaseDefaultRules() adds them.
    enum class DefaultRules { Install, Wait };

    // Nothing on success, else what was wrong. A failed apply leaves the
    // partial changes recorded for teardown, which undoes them all.
    std::optional<std::string> apply(const NetworkSettings& settings, DefaultRules rules = DefaultRules::Install);
    // Adds the rules apply() left waiting; nothing on success.
    std::optional<std::string> releaseDefaultRules();
    void teardown();

    // Removes the rules, and then the unreachable routes behind them, that
    // an earlier run which died may have left.
    static void removeStaleRules(Rtnetlink& netlink);

private:
    std::optional<std::string> applyIpv4(const Ipv4Settings& settings);
    std::optional<std::string> applyIpv6(const Ipv6Settings& settings);
    // What applyIpv6 returns when IPv6 cannot be had; nothing when it can.
    std::optional<std::optional<std::string>> skipUnavailableIpv6(const Ipv6Settings& settings);
    std::optional<std::string> addAddress(const IpAddress& address, int prefixLength, const std::string& text);
    std::optional<std::string> addRoute(const IpAddress& destination, int prefixLength);
    std::optional<std::string> addFailClosedRoute(int family);
    std::optional<std::string> addDefaultRules(int family);
    bool hasRoute(const Route& route) const;

    Rtnetlink& netlink_;
    int ifindex_;
    DnsConfigurator* dns_;
    bool dnsApplied_ = false;
    std::vector<PolicyRule> rules_;
    bool rulesWait_ = false;
    std::vector<int> waitingRuleFamilies_;
    std::vector<Route> routes_;
    struct OwnAddress {
        IpAddress address;
        int prefixLength;
    };
    std::vector<OwnAddress> addresses_;
};

// Prefix length of a contiguous dotted IPv4 mask, or nothing.
std::optional<int> prefixLengthOfMask(const std::string& mask);

} // namespace kelvo::netext
