/*
 * Checks the network settings an extension sends before the service applies any of them, and lists
 * the address ranges of the machine's other interfaces for that check. checkNetworkSettings hands
 * both to a SettingsCheck. Its run walks the settings in a fixed order and returns the first error
 * text, or nothing. The tunnel's own addresses are read before the routes because a host route or
 * gateway passes only when it names one of them.
 */
#include "platform/netext/service/settings_policy.h"

#include "platform/netext/service/tunnel_network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>

#include <algorithm>
#include <cstring>

namespace kelvo::netext {

namespace {

// 1280 is the smallest MTU IPv6 allows on a link, 576 the floor when only IPv4 is carried, and
// 65535 caps both.
constexpr int kMinMtu = 576;
constexpr int kMinIpv6Mtu = 1280;
constexpr int kMaxMtu = 65535;
constexpr std::size_t kMaxDnsNameBytes = 253;
constexpr std::size_t kMaxLabelBytes = 63;

int bitsOf(int family)
{
    return family == AF_INET ? 32 : 128;
}

// Unicast addresses a host may hold: not unspecified, loopback, multicast,
// broadcast or reserved, nor an IPv4 address written as IPv6.
bool isUnicast(const IpAddress& address)
{
    if (address.family == AF_INET) {
        const std::uint8_t first = address.bytes[0];
        return first != 0 && first != 127 && first < 224;
    }
    in6_addr a6;
    std::memcpy(&a6, address.bytes, sizeof a6);
    return !IN6_IS_ADDR_UNSPECIFIED(&a6) && !IN6_IS_ADDR_LOOPBACK(&a6) && !IN6_IS_ADDR_MULTICAST(&a6)
        && !IN6_IS_ADDR_V4MAPPED(&a6) && !IN6_IS_ADDR_V4COMPAT(&a6);
}

// Text from the extension, fit to repeat in an error: printable ASCII and short.
std::string shown(const std::string& text)
{
    constexpr std::size_t kShownBytes = 64;
    std::string out;
    for (char c : text.substr(0, kShownBytes))
        out += c >= 0x20 && c < 0x7F ? c : '?';
    // A 100-byte input comes back as its first 64 bytes, with control and non-ASCII bytes turned
    // into '?', followed by "...".
    return text.size() > kShownBytes ? out + "..." : out;
}

bool sameLeadingBits(const IpAddress& a, const IpAddress& b, int bits)
{
    // Whole bytes are compared first, then the top bits of the next byte. For bits = 20, whole is
    // 2 and rest is 4, so bytes 0 and 1 must match and byte 2 is compared under mask 0xF0.
    const int whole = bits / 8;
    if (std::memcmp(a.bytes, b.bytes, static_cast<std::size_t>(whole)) != 0)
        return false;
    const int rest = bits % 8;
    if (rest == 0)
        return true;
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
    return (a.bytes[whole] & mask) == (b.bytes[whole] & mask);
}

bool overlaps(const AddressRange& a, const AddressRange& b)
{
    return a.address.family == b.address.family
        && sameLeadingBits(a.address, b.address, std::min(a.prefixLength, b.prefixLength));
}

bool isAllZero(const IpAddress& address)
{
    return std::all_of(address.bytes, address.bytes + address.size(), [](std::uint8_t b) { return b == 0; });
}

bool sameAddress(const IpAddress& a, const IpAddress& b)
{
    return a.family == b.family && std::memcmp(a.bytes, b.bytes, a.size()) == 0;
}

// The prefix length is the count of set bits, 24 for 255.255.255.0. A missing mask gives 0, and a
// range of length 0 overlaps every address of its family.
int prefixOfNetmask(const sockaddr* mask)
{
    if (!mask)
        return 0;
    const auto* bytes = mask->sa_family == AF_INET
        ? reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr)
        : reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
    const int size = mask->sa_family == AF_INET ? 4 : 16;
    int length = 0;
    for (int i = 0; i < size; ++i)
        length += __builtin_popcount(bytes[i]);
    return length;
}

// Reads the settings' own addresses and checks each against the machine.
class SettingsCheck {
public:
    SettingsCheck(const NetworkSettings& settings, const std::vector<AddressRange>& otherNetworks)
        : settings_(settings), otherNetworks_(otherNetworks)
    {
    }

    std::optional<std::string> run()
    {
        if (!parseIpAddress(settings_.tunnelRemoteAddress))
            return "Invalid tunnel remote address";
        if (settings_.ipv4) {
            for (std::size_t i = 0; i < settings_.ipv4->addresses.size(); ++i) {
                auto prefix = prefixLengthOfMask(settings_.ipv4->subnetMasks[i]);
                if (!prefix)
                    return "Invalid IPv4 subnet mask " + shown(settings_.ipv4->subnetMasks[i]);
                if (auto error = addOwnAddress(settings_.ipv4->addresses[i], AF_INET, *prefix))
                    return error;
            }
        }
        if (settings_.ipv6) {
            for (std::size_t i = 0; i < settings_.ipv6->addresses.size(); ++i) {
                if (auto error = addOwnAddress(settings_.ipv6->addresses[i], AF_INET6, settings_.ipv6->prefixLengths[i]))
                    return error;
            }
        }
        if (settings_.ipv4) {
            if (!settings_.ipv4->excludedRoutes.empty())
                return "Excluded routes are not supported";
            for (const auto& route : settings_.ipv4->includedRoutes) {
                auto prefix = prefixLengthOfMask(route.subnetMask);
                if (!prefix)
                    return "Invalid IPv4 route mask " + shown(route.subnetMask);
                if (auto error = checkRoute(route.destination, AF_INET, *prefix, route.gateway))
                    return error;
            }
        }
        if (settings_.ipv6) {
            if (!settings_.ipv6->excludedRoutes.empty())
                return "Excluded routes are not supported";
            for (const auto& route : settings_.ipv6->includedRoutes) {
                if (auto error = checkRoute(route.destination, AF_INET6, route.prefixLength, route.gateway))
                    return error;
            }
        }
        if (settings_.dns) {
            if (auto error = checkDns(*settings_.dns))
                return error;
        }
        // An MTU of 0 counts as unset. The IPv6 floor applies once any IPv6 address is given, so
        // MTU 1000 passes for IPv4 alone but fails with one IPv6 address.
        if (settings_.mtu && *settings_.mtu != 0) {
            const bool carriesIpv6 = settings_.ipv6 && !settings_.ipv6->addresses.empty();
            const int minimum = carriesIpv6 ? kMinIpv6Mtu : kMinMtu;
            if (*settings_.mtu < minimum || *settings_.mtu > kMaxMtu)
                return "MTU " + std::to_string(*settings_.mtu) + " is out of range";
        }
        return std::nullopt;
    }

private:
    std::optional<std::string> addOwnAddress(const std::string& text, int family, int prefix)
    {
        auto address = parseIpAddress(text);
        // The address must parse in the family of its list, so IPv6 text in the IPv4 list fails.
        // Its prefix must fit that family, 0 to 32 or 0 to 128.
        if (!address || address->family != family || !isUnicast(*address) || prefix < 0 || prefix > bitsOf(family))
            return "Invalid tunnel address " + shown(text);
        const AddressRange range{*address, prefix};
        for (const auto& other : otherNetworks_) {
            if (overlaps(range, other))
                return "The tunnel address " + shown(text) + " is on a network the machine already has";
        }
        own_.push_back(*address);
        return std::nullopt;
    }

    bool isOwnAddress(const IpAddress& address) const
    {
        return std::any_of(own_.begin(), own_.end(), [&](const IpAddress& a) { return sameAddress(a, address); });
    }

    std::optional<std::string> checkRoute(const std::string& destination, int family, int prefix,
                                          const std::optional<std::string>& gateway)
    {
        auto address = parseIpAddress(destination);
        if (!address || address->family != family)
            return "Invalid route " + shown(destination);
        const bool allTraffic = prefix == 0 && isAllZero(*address);
        const bool ownHost = prefix == bitsOf(family) && isOwnAddress(*address);
        if (!allTraffic && !ownHost)
            return "The route " + shown(destination) + "/" + std::to_string(prefix)
                + " is neither all traffic nor a tunnel address";
        if (gateway) {
            auto via = parseIpAddress(*gateway);
            if (!via || !isOwnAddress(*via))
                return "The route " + shown(destination) + " names a gateway outside the tunnel";
        }
        return std::nullopt;
    }

    std::optional<std::string> checkDns(const DnsSettings& dns) const
    {
        for (const auto& server : dns.servers) {
            auto address = parseIpAddress(server);
            if (!address || !isUnicast(*address))
                return "Invalid DNS server " + shown(server);
        }
        for (const auto& domain : dns.searchDomains) {
            if (!isDnsName(domain))
                return "Invalid search domain";
        }
        if (dns.matchDomains) {
            for (const auto& domain : *dns.matchDomains) {
                // The empty domain matches every name.
                if (!domain.empty() && !isDnsName(domain))
                    return "Invalid match domain";
            }
        }
        return std::nullopt;
    }

    // Both are references, so a SettingsCheck must not outlive what it was given;
    // checkNetworkSettings uses one within a single call.
    const NetworkSettings& settings_;
    const std::vector<AddressRange>& otherNetworks_;
    std::vector<IpAddress> own_;
};

} // namespace

bool isDnsName(const std::string& name)
{
    std::string_view rest = name;
    if (!rest.empty() && rest.back() == '.')
        rest.remove_suffix(1);
    if (rest.empty() || rest.size() > kMaxDnsNameBytes)
        return false;
    // Each pass takes the text up to the next dot, or the rest when none is left. "a.b-c" passes,
    // "-a.b" fails on its leading hyphen, and "a..b" fails on the empty label.
    while (!rest.empty()) {
        const auto dot = rest.find('.');
        const std::string_view label = rest.substr(0, dot);
        if (label.empty() || label.size() > kMaxLabelBytes || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label) {
            const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                || c == '_';
            if (!allowed)
                return false;
        }
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
        if (rest.empty())
            return false; // two dots in a row, or a dot before the trailing one
    }
    return true;
}

std::vector<AddressRange> networksOfOtherInterfaces(const std::string& tunnelInterface)
{
    std::vector<AddressRange> networks;
    ifaddrs* list = nullptr;
    // When the interface list cannot be read, no ranges come back and the overlap test then
    // refuses nothing.
    if (::getifaddrs(&list) != 0)
        return networks;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6))
            continue;
        // The tunnel's own interface is left out so that addresses already on it do not count as
        // another network.
        if (entry->ifa_name && tunnelInterface == entry->ifa_name)
            continue;
        AddressRange range;
        range.address.family = entry->ifa_addr->sa_family;
        if (range.address.family == AF_INET)
            std::memcpy(range.address.bytes, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, 4);
        else
            std::memcpy(range.address.bytes, &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr, 16);
        range.prefixLength = prefixOfNetmask(entry->ifa_netmask);
        networks.push_back(range);
    }
    ::freeifaddrs(list);
    return networks;
}

std::optional<std::string> checkNetworkSettings(const NetworkSettings& settings,
                                                const std::vector<AddressRange>& otherNetworks)
{
    return SettingsCheck(settings, otherNetworks).run();
}

} // namespace kelvo::netext
