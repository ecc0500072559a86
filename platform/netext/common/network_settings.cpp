/*
 * Converts NetworkSettings to and from JSON. Writing emits only the sections that are set, with
 * null for absent gateways and match domains. Reading rebuilds each optional section only when its
 * key is present and not null. It rejects the whole object if any member has the wrong type, a
 * list exceeds 64 entries, a text exceeds 256 bytes or a number is out of range. Address strings
 * are not parsed here.
 */
#include "platform/netext/common/network_settings.h"

namespace kelvo::netext {

namespace {

constexpr std::size_t kMaxListEntries = 64;
constexpr std::size_t kMaxTextBytes = 256;

using nlohmann::json;

// Absent optionals are written as JSON null, which readOptionalText reads back as absent.
json optionalText(const std::optional<std::string>& text)
{
    return text ? json(*text) : json(nullptr);
}

// The key is required: a missing key, a non-string or text over kMaxTextBytes all fail and leave
// out unchanged.
bool readText(const json& j, const char* key, std::string& out)
{
    auto it = j.find(key);
    if (it == j.end() || !it->is_string() || it->get_ref<const std::string&>().size() > kMaxTextBytes)
        return false;
    out = it->get<std::string>();
    return true;
}

// Unlike readText, a missing or null key succeeds and leaves out as it was; any other value must
// pass readText.
bool readOptionalText(const json& j, const char* key, std::optional<std::string>& out)
{
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return true;
    std::string text;
    if (!readText(j, key, text))
        return false;
    out = std::move(text);
    return true;
}

// A list under `key`, each entry read by `readEntry`; absent or null is an
// empty list, and one bad entry fails the whole list.
template <typename T, typename ReadEntry>
bool readList(const json& j, const char* key, std::vector<T>& out, ReadEntry readEntry)
{
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return true;
    // The entry cap is checked before any entry is read. Entries are appended, so out should start
    // empty.
    if (!it->is_array() || it->size() > kMaxListEntries)
        return false;
    for (const auto& e : *it) {
        T value;
        if (!readEntry(e, value))
            return false;
        out.push_back(std::move(value));
    }
    return true;
}

bool readTextEntry(const json& e, std::string& out)
{
    if (!e.is_string() || e.get_ref<const std::string&>().size() > kMaxTextBytes)
        return false;
    out = e.get<std::string>();
    return true;
}

bool readTextList(const json& j, const char* key, std::vector<std::string>& out)
{
    return readList(j, key, out, readTextEntry);
}

// Bounds are inclusive. The value is read as long long first, so large JSON integers are compared,
// not truncated, before the narrowing cast. For example, an mtu of 70000 fails the 0 to 65535
// range.
bool readInt(const json& j, const char* key, int& out, int low, int high)
{
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer())
        return false;
    const auto value = it->get<long long>();
    if (value < low || value > high)
        return false;
    out = static_cast<int>(value);
    return true;
}

json ipv4RoutesToJson(const std::vector<Ipv4Route>& routes)
{
    json out = json::array();
    for (const auto& r : routes)
        out.push_back({{"destination", r.destination}, {"subnetMask", r.subnetMask}, {"gateway", optionalText(r.gateway)}});
    return out;
}

// All three members must pass in order; a missing destination or mask fails the entry and so the
// whole route list.
bool readIpv4Route(const json& e, Ipv4Route& r)
{
    return e.is_object() && readText(e, "destination", r.destination) && readText(e, "subnetMask", r.subnetMask)
        && readOptionalText(e, "gateway", r.gateway);
}

json ipv6RoutesToJson(const std::vector<Ipv6Route>& routes)
{
    json out = json::array();
    for (const auto& r : routes)
        out.push_back({{"destination", r.destination}, {"prefixLength", r.prefixLength}, {"gateway", optionalText(r.gateway)}});
    return out;
}

bool readIpv6Route(const json& e, Ipv6Route& r)
{
    return e.is_object() && readText(e, "destination", r.destination)
        && readInt(e, "prefixLength", r.prefixLength, 0, 128) && readOptionalText(e, "gateway", r.gateway);
}

} // namespace

json networkSettingsToJson(const NetworkSettings& s)
{
    json out = {{"tunnelRemoteAddress", s.tunnelRemoteAddress}};
    if (s.ipv4)
        out["ipv4"] = {{"addresses", s.ipv4->addresses},
                       {"subnetMasks", s.ipv4->subnetMasks},
                       {"includedRoutes", ipv4RoutesToJson(s.ipv4->includedRoutes)},
                       {"excludedRoutes", ipv4RoutesToJson(s.ipv4->excludedRoutes)}};
    if (s.ipv6)
        out["ipv6"] = {{"addresses", s.ipv6->addresses},
                       {"prefixLengths", s.ipv6->prefixLengths},
                       {"includedRoutes", ipv6RoutesToJson(s.ipv6->includedRoutes)},
                       {"excludedRoutes", ipv6RoutesToJson(s.ipv6->excludedRoutes)}};
    if (s.dns) {
        out["dns"] = {{"servers", s.dns->servers}, {"searchDomains", s.dns->searchDomains}};
        // matchDomains is always written, as null when unset, so a reader can tell no match list
        // from an empty one.
        out["dns"]["matchDomains"] = s.dns->matchDomains ? json(*s.dns->matchDomains) : json(nullptr);
    }
    if (s.mtu)
        out["mtu"] = *s.mtu;
    if (s.tunnelOverheadBytes)
        out["tunnelOverheadBytes"] = *s.tunnelOverheadBytes;
    return out;
}

std::optional<NetworkSettings> networkSettingsFromJson(const json& j)
{
    if (!j.is_object())
        return std::nullopt;
    NetworkSettings s;
    if (!readText(j, "tunnelRemoteAddress", s.tunnelRemoteAddress))
        return std::nullopt;
    if (auto it = j.find("ipv4"); it != j.end() && !it->is_null()) {
        Ipv4Settings v4;
        // Addresses and masks are paired by index, so their counts must match; two addresses with
        // one mask fail.
        if (!it->is_object() || !readTextList(*it, "addresses", v4.addresses) || !readTextList(*it, "subnetMasks", v4.subnetMasks)
            || v4.addresses.size() != v4.subnetMasks.size() || !readList(*it, "includedRoutes", v4.includedRoutes, readIpv4Route)
            || !readList(*it, "excludedRoutes", v4.excludedRoutes, readIpv4Route))
            return std::nullopt;
        s.ipv4 = std::move(v4);
    }
    if (auto it = j.find("ipv6"); it != j.end() && !it->is_null()) {
        Ipv6Settings v6;
        if (!it->is_object() || !readTextList(*it, "addresses", v6.addresses))
            return std::nullopt;
        // prefixLengths is required here even when addresses is empty. Its count must equal the
        // address count, which also bounds it by the list cap.
        auto lengths = it->find("prefixLengths");
        if (lengths == it->end() || !lengths->is_array() || lengths->size() != v6.addresses.size())
            return std::nullopt;
        for (const auto& e : *lengths) {
            // Each length must be an integer from 0 to 128 before the int conversion.
            if (!e.is_number_integer() || e.get<long long>() < 0 || e.get<long long>() > 128)
                return std::nullopt;
            v6.prefixLengths.push_back(e.get<int>());
        }
        if (!readList(*it, "includedRoutes", v6.includedRoutes, readIpv6Route)
            || !readList(*it, "excludedRoutes", v6.excludedRoutes, readIpv6Route))
            return std::nullopt;
        s.ipv6 = std::move(v6);
    }
    if (auto it = j.find("dns"); it != j.end() && !it->is_null()) {
        DnsSettings dns;
        if (!it->is_object() || !readTextList(*it, "servers", dns.servers) || !readTextList(*it, "searchDomains", dns.searchDomains))
            return std::nullopt;
        // An absent or null matchDomains leaves the optional empty, while a present list, even an
        // empty one, is kept.
        if (auto m = it->find("matchDomains"); m != it->end() && !m->is_null()) {
            std::vector<std::string> match;
            if (!readTextList(*it, "matchDomains", match))
                return std::nullopt;
            dns.matchDomains = std::move(match);
        }
        s.dns = std::move(dns);
    }
    // contains is used rather than a null check, so "mtu": null fails in readInt instead of
    // meaning absent, unlike the sections above.
    if (j.contains("mtu")) {
        int mtu = 0;
        if (!readInt(j, "mtu", mtu, 0, 65535))
            return std::nullopt;
        s.mtu = mtu;
    }
    if (j.contains("tunnelOverheadBytes")) {
        int overhead = 0;
        if (!readInt(j, "tunnelOverheadBytes", overhead, 0, 65535))
            return std::nullopt;
        s.tunnelOverheadBytes = overhead;
    }
    return s;
}

} // namespace kelvo::netext
