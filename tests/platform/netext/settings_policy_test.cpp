// What an extension may ask of the machine, checked on settings as the
// tunnel adapter builds them and on hostile variations of them.
#include "platform/netext/service/settings_policy.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kelvo::netext;

namespace {

// The settings the tunnel adapter sends for a validated payload.
NetworkSettings adapterSettings()
{
    // The Ipv4Settings fields are addresses, masks, included routes and excluded routes. The
    // routes are a host route to the tunnel's own address and a default route with no gateway.
    NetworkSettings s;
    s.tunnelRemoteAddress = "127.0.0.1";
    s.ipv4 = Ipv4Settings{{"10.0.0.2"},
                          {"255.255.255.255"},
                          {{"10.0.0.2", "255.255.255.255", "10.0.0.2"}, {"0.0.0.0", "0.0.0.0", std::nullopt}},
                          {}};
    s.ipv6 = Ipv6Settings{{"fd00::2"}, {120}, {{"fd00::2", 128, "fd00::2"}, {"::", 0, std::nullopt}}, {}};
    // A single empty match domain sits beside the two unicast servers.
    s.dns = DnsSettings{{"10.64.0.1", "10.64.0.2"}, {}, std::vector<std::string>{""}};
    s.mtu = 1380;
    return s;
}

AddressRange range(const char* address, int prefix)
{
    // The result of parseIpAddress is dereferenced unchecked, so only valid address literals may
    // be passed here.
    return {*parseIpAddress(address), prefix};
}

// A machine with a LAN, loopback and IPv6 link-local addresses.
const std::vector<AddressRange> kMachine = {
    range("127.0.0.1", 8),  range("::1", 128),     range("192.168.1.20", 24),
    range("fe80::1", 64),   range("2001:db8:1::20", 64),
};

} // namespace

TEST(SettingsPolicy, AcceptsWhatTheAdapterSends)
{
    EXPECT_EQ(checkNetworkSettings(adapterSettings(), kMachine), std::nullopt);

    auto noDnsNoIpv6 = adapterSettings();
    noDnsNoIpv6.dns.reset();
    noDnsNoIpv6.ipv6.reset();
    // 576 is the smallest MTU accepted here, since 575 is refused below. A host route to the
    // second address is allowed because it is one of the tunnel's own hosts.
    noDnsNoIpv6.mtu = 576;
    noDnsNoIpv6.ipv4->addresses = {"10.0.0.2", "10.0.0.3"};
    noDnsNoIpv6.ipv4->subnetMasks = {"255.255.255.255", "255.255.255.0"};
    noDnsNoIpv6.ipv4->includedRoutes.push_back({"10.0.0.3", "255.255.255.255", std::nullopt});
    EXPECT_EQ(checkNetworkSettings(noDnsNoIpv6, kMachine), std::nullopt);

    auto searchDomains = adapterSettings();
    // A trailing dot, a leading underscore and an inner hyphen are all accepted in names.
    searchDomains.dns->searchDomains = {"corp.example", "example.org.", "_srv.a-b.example"};
    searchDomains.dns->matchDomains = std::vector<std::string>{"", "corp.example"};
    EXPECT_EQ(checkNetworkSettings(searchDomains, kMachine), std::nullopt);
}

TEST(SettingsPolicy, RefusesAnythingBeyondTheTunnel)
{
    struct Case {
        const char* what;
        std::function<void(NetworkSettings&)> change;
    };
    const Case cases[] = {
        // Routes: only all traffic and the tunnel's own hosts.
        {"LAN route", [](auto& s) { s.ipv4->includedRoutes.push_back({"192.168.1.0", "255.255.255.0", std::nullopt}); }},
        {"other network", [](auto& s) { s.ipv4->includedRoutes.push_back({"8.8.8.0", "255.255.255.0", std::nullopt}); }},
        {"half of all traffic", [](auto& s) { s.ipv4->includedRoutes.push_back({"0.0.0.0", "128.0.0.0", std::nullopt}); }},
        {"default route with host bits", [](auto& s) { s.ipv4->includedRoutes.push_back({"1.2.3.4", "0.0.0.0", std::nullopt}); }},
        {"host route to another host", [](auto& s) { s.ipv4->includedRoutes.push_back({"192.168.1.1", "255.255.255.255", std::nullopt}); }},
        {"non-contiguous mask", [](auto& s) { s.ipv4->includedRoutes.push_back({"10.0.0.2", "255.0.255.255", std::nullopt}); }},
        {"gateway outside", [](auto& s) { s.ipv4->includedRoutes[1].gateway = "192.168.1.1"; }},
        {"excluded route", [](auto& s) { s.ipv4->excludedRoutes.push_back({"192.168.1.0", "255.255.255.0", std::nullopt}); }},
        {"IPv6 global route", [](auto& s) { s.ipv6->includedRoutes.push_back({"2000::", 3, std::nullopt}); }},
        {"IPv6 route in IPv4 list", [](auto& s) { s.ipv4->includedRoutes.push_back({"::", "0.0.0.0", std::nullopt}); }},
        {"IPv6 host route to another host", [](auto& s) { s.ipv6->includedRoutes.push_back({"fd00::1", 128, std::nullopt}); }},
        // Addresses: unicast and on no network the machine has.
        {"LAN address", [](auto& s) { s.ipv4->addresses[0] = "192.168.1.1"; s.ipv4->includedRoutes.clear(); }},
        {"address whose prefix covers the LAN", [](auto& s) { s.ipv4->addresses[0] = "192.168.0.9"; s.ipv4->subnetMasks[0] = "255.255.0.0"; s.ipv4->includedRoutes.clear(); }},
        {"loopback address", [](auto& s) { s.ipv4->addresses[0] = "127.0.0.2"; s.ipv4->includedRoutes.clear(); }},
        {"multicast address", [](auto& s) { s.ipv4->addresses[0] = "224.0.0.1"; s.ipv4->includedRoutes.clear(); }},
        {"broadcast address", [](auto& s) { s.ipv4->addresses[0] = "255.255.255.255"; s.ipv4->includedRoutes.clear(); }},
        {"IPv6 address in IPv4 list", [](auto& s) { s.ipv4->addresses[0] = "fd00::9"; s.ipv4->includedRoutes.clear(); }},
        {"address with text after it", [](auto& s) { s.ipv4->addresses[0] = "10.0.0.2 "; s.ipv4->includedRoutes.clear(); }},
        {"IPv6 link-local address", [](auto& s) { s.ipv6->addresses[0] = "fe80::9"; s.ipv6->includedRoutes.clear(); }},
        {"IPv6 address with prefix 0", [](auto& s) { s.ipv6->prefixLengths[0] = 0; }},
        {"IPv4-mapped IPv6 address", [](auto& s) { s.ipv6->addresses[0] = "::ffff:10.0.0.9"; s.ipv6->includedRoutes.clear(); }},
        // DNS: unicast servers, DNS names.
        {"search domain with a line feed", [](auto& s) { s.dns->searchDomains = {"corp\nnameserver 6.6.6.6"}; }},
        {"search domain with a space", [](auto& s) { s.dns->searchDomains = {"a b"}; }},
        {"empty search domain", [](auto& s) { s.dns->searchDomains = {""}; }},
        {"search domain with an empty label", [](auto& s) { s.dns->searchDomains = {"a..b"}; }},
        {"label of 64 bytes", [](auto& s) { s.dns->searchDomains = {std::string(64, 'a') + ".example"}; }},
        {"label starting with a hyphen", [](auto& s) { s.dns->searchDomains = {"-a.example"}; }},
        {"match domain with a line feed", [](auto& s) { s.dns->matchDomains = std::vector<std::string>{"a\n"}; }},
        {"DNS server with options", [](auto& s) { s.dns->servers = {"10.64.0.1\noptions ndots:15"}; }},
        {"DNS server with a scope", [](auto& s) { s.dns->servers = {"fe80::1%eth0"}; }},
        {"loopback DNS server", [](auto& s) { s.dns->servers = {"127.0.0.1"}; }},
        {"unspecified DNS server", [](auto& s) { s.dns->servers = {"::"}; }},
        // MTU and the rest.
        {"MTU too small", [](auto& s) { s.mtu = 575; }},
        {"MTU too small for IPv6", [](auto& s) { s.mtu = 1279; }},
        {"remote address not an address", [](auto& s) { s.tunnelRemoteAddress = "tunnel.example"; }},
    };
    // Each case changes a fresh copy of the adapter settings, so exactly one change is tested at a
    // time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto settings = adapterSettings();
        c.change(settings);
        const auto refusal = checkNetworkSettings(settings, kMachine);
        // ASSERT ends the whole test at the first case that is not refused.
        ASSERT_TRUE(refusal);
        // The reason must stay one line even when the refused input contained line feeds.
        EXPECT_EQ(refusal->find('\n'), std::string::npos) << "the reason repeats a line feed";
    }
}

TEST(SettingsPolicy, DnsNamesAtTheirLimits)
{
    const std::string label63(63, 'a');
    // 63+1+63+1+63+1+61 = 253. That is the longest name accepted; one more byte is refused, but a
    // trailing dot on top is still allowed.
    const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    ASSERT_EQ(name253.size(), 253u);
    EXPECT_TRUE(isDnsName(label63));
    EXPECT_TRUE(isDnsName(name253));
    EXPECT_TRUE(isDnsName(name253 + "."));
    EXPECT_FALSE(isDnsName(name253 + "b"));
    EXPECT_FALSE(isDnsName("."));
    EXPECT_FALSE(isDnsName("a.."));
    // The length argument keeps the embedded NUL in the string instead of ending it at "a".
    EXPECT_FALSE(isDnsName(std::string("a\0b", 3)));
}

TEST(SettingsPolicy, OtherInterfacesIncludeLoopbackButNotTheTunnel)
{
    // The named interface's networks are left out, so with "lo" excluded no 127.x IPv4 network may
    // appear.
    const auto networks = networksOfOtherInterfaces("lo");
    for (const auto& network : networks)
        EXPECT_FALSE(network.address.family == AF_INET && network.address.bytes[0] == 127);
    bool loopback = false;
    for (const auto& network : networksOfOtherInterfaces("kvnone0"))
        loopback = loopback || (network.address.family == AF_INET && network.address.bytes[0] == 127 && network.prefixLength == 8);
    EXPECT_TRUE(loopback);
}
