#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kelvo::netext {

// The tunnel interface settings an extension asks the service to apply.
struct Ipv4Route {
    std::string destination;
    std::string subnetMask;
    std::optional<std::string> gateway;
    bool operator==(const Ipv4Route&) const = default;
};

struct Ipv4Settings {
    std::vector<std::string> addresses;
    std::vector<std::string> subnetMasks;
    std::vector<Ipv4Route> includedRoutes;
    std::vector<Ipv4Route> excludedRoutes;
    bool operator==(const Ipv4Settings&) const = default;
};

struct Ipv6Route {
    std::string destination;
    int prefixLength = 0;
    std::optional<std::string> gateway;
    bool operator==(const Ipv6Route&) const = default;
};

struct Ipv6Settings {
    std::vector<std::string> addresses;
    std::vector<int> prefixLengths;
    std::vector<Ipv6Route> includedRoutes;
    std::vector<Ipv6Route> excludedRoutes;
    bool operator==(const Ipv6Settings&) const = default;
};

struct DnsSettings {
    std::vector<std::string> servers;
    std::vector<std::string> searchDomains;
    // A list holding one empty string sends every query to these servers.
    std::optional<std::vector<std::string>> matchDomains;
    bool operator==(const DnsSettings&) const = default;
};

struct NetworkSettings {
    std::string tunnelRemoteAddress;
    std::optional<Ipv4Settings> ipv4;
    std::optional<Ipv6Settings> ipv6;
    std::optional<DnsSettings> dns;
    std::optional<int> mtu;
    std::optional<int> tunnelOverheadBytes;
    bool operator==(const NetworkSettings&) const = default;
};

nlohmann::json networkSettingsToJson(const NetworkSettings& settings);
// Nothing when the shape is wrong or lists are oversized; addresses are
// checked by whoever applies them.
std::optional<NetworkSettings> networkSettingsFromJson(const nlohmann::json& json);

} // namespace kelvo::netext
