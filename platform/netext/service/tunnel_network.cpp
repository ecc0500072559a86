/*
 * Applies checked network settings to one tunnel interface through Rtnetlink and records each
 * change so that teardown can undo it. apply brings the link up, then adds addresses and routes
 * per family. Each all-traffic route first gets an unreachable fail-closed route in the same
 * table, then the route through the interface, then the pair of policy rules steering traffic to
 * that table, unless the rules wait for releaseDefaultRules. teardown walks addresses_, routes_,
 * rules_ and dnsApplied_, so only what is recorded there gets removed.
 */
#include "platform/netext/service/tunnel_network.h"

#include "platform/netext/service/address_family.h"

#include <arpa/inet.h>
#include <linux/rtnetlink.h>

#include <net/if.h>

#include <cerrno>
#include <iostream>
#include <cstring>
#include <utility>

namespace kelvo::netext {

namespace {

// error is a negative errno as Rtnetlink returns it, so it is negated for strerror.
std::string failure(const std::string& what, int error)
{
    return what + ": " + std::strerror(-error);
}

// Looks up the main table but, with suppress prefix length 0, discards a default route found
// there. The machine's more specific routes, such as its LAN, still apply while its default route
// does not.
PolicyRule suppressRule(int family)
{
    PolicyRule rule;
    rule.family = family;
    rule.priority = TunnelNetwork::kSuppressPriority;
    rule.table = RT_TABLE_MAIN;
    rule.suppressPrefixLength = 0;
    return rule;
}

// Sends every packet that does not carry kFwmark to the tunnel's table; marked packets pass this
// rule by.
PolicyRule tunnelRule(int family)
{
    PolicyRule rule;
    rule.family = family;
    rule.priority = TunnelNetwork::kTunnelPriority;
    rule.table = TunnelNetwork::kRouteTable;
    rule.fwmark = TunnelNetwork::kFwmark;
    rule.invert = true;
    return rule;
}

} // namespace

std::optional<int> prefixLengthOfMask(const std::string& mask)
{
    in_addr address{};
    if (::inet_pton(AF_INET, mask.c_str(), &address) != 1)
        return std::nullopt;
    const std::uint32_t bits = ntohl(address.s_addr);
    int length = 0;
    while (length < 32 && (bits & (0x80000000u >> length)))
        ++length;
    // Length 0 is handled apart because shifting a 32-bit value by 32 is undefined.
    const std::uint32_t expected = length == 0 ? 0 : ~0u << (32 - length);
    if (bits != expected)
        return std::nullopt;
    return length;
}

TunnelNetwork::TunnelNetwork(Rtnetlink& netlink, int ifindex, DnsConfigurator* dns)
    : netlink_(netlink), ifindex_(ifindex), dns_(dns)
{
}

std::optional<std::string> TunnelNetwork::apply(const NetworkSettings& settings, DefaultRules rules)
{
    rulesWait_ = rules == DefaultRules::Wait;
    std::optional<int> mtu;
    if (settings.mtu && *settings.mtu != 0)
        mtu = *settings.mtu;
    if (int r = netlink_.setLinkUp(ifindex_, mtu); r < 0)
        return failure("Could not bring the interface up", r);
    if (settings.ipv4) {
        if (auto error = applyIpv4(*settings.ipv4))
            return error;
    }
    if (settings.ipv6) {
        if (auto error = applyIpv6(*settings.ipv6))
            return error;
    }
    if (settings.dns && !settings.dns->servers.empty()) {
        if (!dns_)
            return "No DNS backend is available";
        // dnsApplied_ is set before the backend call so that teardown reverts even a partly
        // applied DNS change.
        dnsApplied_ = true;
        if (!dns_->apply(ifindex_, *settings.dns))
            return "Could not apply the DNS settings";
    }
    return std::nullopt;
}

std::optional<std::string> TunnelNetwork::applyIpv4(const Ipv4Settings& settings)
{
    for (std::size_t i = 0; i < settings.addresses.size(); ++i) {
        auto address = parseIpAddress(settings.addresses[i]);
        auto prefix = prefixLengthOfMask(settings.subnetMasks[i]);
        if (!address || address->family != AF_INET || !prefix)
            return "Invalid IPv4 address " + settings.addresses[i];
        if (auto error = addAddress(*address, *prefix, settings.addresses[i]))
            return error;
    }
    for (const auto& route : settings.includedRoutes) {
        auto destination = parseIpAddress(route.destination);
        auto prefix = prefixLengthOfMask(route.subnetMask);
        if (!destination || destination->family != AF_INET || !prefix)
            return "Invalid IPv4 route " + route.destination;
        if (auto error = addRoute(*destination, *prefix))
            return error;
    }
    return std::nullopt;
}

std::optional<std::string> TunnelNetwork::applyIpv6(const Ipv6Settings& settings)
{
    // An outer nothing means IPv6 is usable and applied below. An inner value is returned as this
    // call's result, where empty means the IPv6 settings were skipped without failing.
    if (auto skipped = skipUnavailableIpv6(settings))
        return *skipped;
    for (std::size_t i = 0; i < settings.addresses.size(); ++i) {
        auto address = parseIpAddress(settings.addresses[i]);
        if (!address || address->family != AF_INET6)
            return "Invalid IPv6 address " + settings.addresses[i];
        if (auto error = addAddress(*address, settings.prefixLengths[i], settings.addresses[i]))
            return error;
    }
    for (const auto& route : settings.includedRoutes) {
        auto destination = parseIpAddress(route.destination);
        if (!destination || destination->family != AF_INET6)
            return "Invalid IPv6 route " + route.destination;
        if (auto error = addRoute(*destination, route.prefixLength))
            return error;
    }
    return std::nullopt;
}

// A host without IPv6, or with IPv6 switched off for the interface, still
// gets its IPv4 tunnel: the IPv6 addresses and routes are skipped, and IPv6
// traffic meant for the tunnel meets the unreachable route instead of
// leaving in clear. Nothing when IPv6 is usable.
std::optional<std::optional<std::string>> TunnelNetwork::skipUnavailableIpv6(const Ipv6Settings& settings)
{
    char name[IF_NAMESIZE] = {};
    const auto availability = ipv6Availability(::if_indextoname(static_cast<unsigned>(ifindex_), name) ? name : "");
    if (availability == Ipv6Availability::Usable)
        return std::nullopt;
    if (availability == Ipv6Availability::AbsentFromHost) {
        std::cerr << "kelvo-tunneld: this host has no IPv6; the tunnel's IPv6 settings are skipped\n";
        return std::optional<std::string>{};
    }
    std::cerr << "kelvo-tunneld: IPv6 is disabled on " << name
              << "; its IPv6 addresses and routes are skipped and IPv6 traffic is blocked\n";
    // Only an all-traffic IPv6 route brings the fail-closed route and rules; without one, no IPv6
    // traffic is meant for the tunnel.
    bool allTraffic = false;
    for (const auto& route : settings.includedRoutes)
        allTraffic = allTraffic || route.prefixLength == 0;
    if (!allTraffic)
        return std::optional<std::string>{};
    if (auto error = addFailClosedRoute(AF_INET6))
        return error;
    if (rulesWait_) {
        waitingRuleFamilies_.push_back(AF_INET6);
        return std::optional<std::string>{};
    }
    return addDefaultRules(AF_INET6);
}

std::optional<std::string> TunnelNetwork::addAddress(const IpAddress& address, int prefixLength, const std::string& text)
{
    if (int r = netlink_.addAddress(ifindex_, address, prefixLength); r < 0)
        return failure("Could not add " + text, r);
    addresses_.push_back({address, prefixLength});
    return std::nullopt;
}

bool TunnelNetwork::hasRoute(const Route& route) const
{
    for (const auto& r : routes_) {
        if (r.ifindex == route.ifindex && r.prefixLength == route.prefixLength
            && r.destination.family == route.destination.family
            && std::memcmp(r.destination.bytes, route.destination.bytes, r.destination.size()) == 0)
            return true;
    }
    return false;
}

// A TUN interface is point to point: a route's gateway names no next hop
// there, so every included route points straight at the interface.
std::optional<std::string> TunnelNetwork::addRoute(const IpAddress& destination, int prefixLength)
{
    const Route route{destination, prefixLength, kRouteTable, ifindex_, 0};
    if (hasRoute(route))
        return std::nullopt;
    // The unreachable route comes first, so traffic sent to the table has somewhere to end before
    // the interface route is in place and after it is gone.
    if (prefixLength == 0) {
        if (auto error = addFailClosedRoute(destination.family))
            return error;
    }
    if (int r = netlink_.addRoute(route); r < 0)
        return failure(prefixLength == 0 ? "Could not add the default route" : "Could not add a route", r);
    routes_.push_back(route);
    // Only all-traffic routes bring policy rules; host routes just sit in the tunnel's table.
    if (prefixLength != 0)
        return std::nullopt;
    if (rulesWait_) {
        waitingRuleFamilies_.push_back(destination.family);
        return std::nullopt;
    }
    return addDefaultRules(destination.family);
}

std::optional<std::string> TunnelNetwork::addFailClosedRoute(int family)
{
    IpAddress any;
    any.family = family;
    const Route route{any, 0, kRouteTable, 0, kFailClosedMetric};
    if (hasRoute(route))
        return std::nullopt;
    // One left by a run that died is the same route, and now ours.
    if (int r = netlink_.addRoute(route); r < 0 && r != -EEXIST)
        return failure("Could not add the fail-closed route", r);
    routes_.push_back(route);
    return std::nullopt;
}

std::optional<std::string> TunnelNetwork::addDefaultRules(int family)
{
    for (const auto& rule : rules_) {
        if (rule.family == family)
            return std::nullopt;
    }
    for (const auto& rule : {suppressRule(family), tunnelRule(family)}) {
        int r = netlink_.addRule(rule);
        // An identical rule already present makes the exclusive add fail with -EEXIST. It is
        // deleted and added once more, and the second result decides.
        if (r == -EEXIST) {
            netlink_.deleteRule(rule);
            r = netlink_.addRule(rule);
        }
        if (r < 0)
            return failure("Could not add a routing rule", r);
        // Each rule is recorded as soon as it is added, so if the second one fails, teardown still
        // removes the first.
        rules_.push_back(rule);
    }
    return std::nullopt;
}

std::optional<std::string> TunnelNetwork::releaseDefaultRules()
{
    rulesWait_ = false;
    // The waiting list is taken and emptied first. If one family fails, the families after it are
    // neither added nor queued again.
    const std::vector<int> families = std::exchange(waitingRuleFamilies_, {});
    for (int family : families) {
        if (auto error = addDefaultRules(family))
            return error;
    }
    return std::nullopt;
}

// Rules first, so that no traffic is turned to a table being emptied.
void TunnelNetwork::teardown()
{
    rulesWait_ = false;
    waitingRuleFamilies_.clear();
    // Each list is undone in reverse order of adding, and failures are ignored so that one missing
    // object does not stop the rest from being removed.
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it)
        netlink_.deleteRule(*it);
    rules_.clear();
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it)
        netlink_.deleteRoute(*it);
    routes_.clear();
    for (const auto& own : addresses_)
        netlink_.deleteAddress(ifindex_, own.address, own.prefixLength);
    addresses_.clear();
    if (dnsApplied_ && dns_)
        dns_->revert();
    dnsApplied_ = false;
}

// Each delete removes one matching copy, so deletion repeats until it fails, at most kMaxCopies
// times per rule or route. Rules go before routes, as in teardown.
void TunnelNetwork::removeStaleRules(Rtnetlink& netlink)
{
    constexpr int kMaxCopies = 8;
    for (int family : {AF_INET, AF_INET6}) {
        for (const auto& rule : {suppressRule(family), tunnelRule(family)}) {
            for (int attempt = 0; attempt < kMaxCopies && netlink.deleteRule(rule) == 0; ++attempt) {
            }
        }
    }
    for (int family : {AF_INET, AF_INET6}) {
        IpAddress any;
        any.family = family;
        const Route failClosed{any, 0, kRouteTable, 0, kFailClosedMetric};
        for (int attempt = 0; attempt < kMaxCopies && netlink.deleteRoute(failClosed) == 0; ++attempt) {
        }
    }
}

} // namespace kelvo::netext
