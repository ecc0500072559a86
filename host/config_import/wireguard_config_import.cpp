/*
 * Converts the text of a WireGuard configuration file into a tunnel payload and a private key.
 * parseSections first splits the text into its two sections and refuses unknown, uncarried or
 * repeated keys with their line. Per-field helpers then check each value, and payloadAccepts tests
 * one value at a time against TunnelPayload's own rules inside an otherwise accepted dictionary.
 * importWireGuardConfiguration calls these helpers in a fixed order, returns the first refusal and
 * finally builds the full dictionary.
 */
#include "host/config_import/wireguard_config_import.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/shared/strict_parsing.h"

namespace kelvo {
namespace {

constexpr const char* kIPv4DefaultRoute = "0.0.0.0/0";
constexpr const char* kIPv6DefaultRoute = "::/0";
// Used by dnsOf: a fifth server is refused at its own line.
constexpr std::size_t kMaxDnsServers = 4;
// Inclusive bounds for MTU and PersistentKeepalive, applied by integer.
constexpr int kMinMtu = 1280;
constexpr int kMaxMtu = 1420;
constexpr int kMinKeepalive = 15;
constexpr int kMaxKeepalive = 120;
// Only spaces and tabs count as blanks for trim; other whitespace stays part of a value.
constexpr std::string_view kBlanks = " \t";

// Keys a configuration file may hold that the payload has no room for.
constexpr std::string_view kUncarriedInterfaceKeys[] = {"listenport", "fwmark",   "table",    "preup",
                                                        "postup",     "predown",  "postdown", "saveconfig"};
// Keys from both lists are refused in either section, before the section's own key list is
// consulted.
constexpr std::string_view kUncarriedPeerKeys[] = {"presharedkey"};

// A dictionary the payload accepts, into which one candidate value at a
// time is put: the payload's own checks then say whether that value can
// be carried, and the line it came from is known.
nlohmann::json acceptedDictionary() {
  return {{"endpoint_id", "a1"},
          {"endpoint", "192.0.2.1:51820"},
          {"server_public_key", "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE="},
          {"address", "10.0.0.2/32"},
          {"ipv6_address", "fd00::2/128"},
          {"allowed_routes", {kIPv4DefaultRoute, kIPv6DefaultRoute}},
          {"dns", {"192.0.2.53"}},
          {"mtu", kImportDefaultMtu},
          {"persistent_keepalive", kImportDefaultKeepalive}};
}

// Copies the accepted dictionary, replaces one key and asks TunnelPayload whether the result
// parses; the dictionary is rebuilt on every call.
bool payloadAccepts(const char* key, const nlohmann::json& value) {
  nlohmann::json dictionary = acceptedDictionary();
  dictionary[key] = value;
  return static_cast<bool>(TunnelPayload::fromDictionary(dictionary));
}

std::string_view trim(std::string_view text) {
  // Text made only of blanks gives an empty view; "  a b\t" gives "a b".
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string lowercase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return out;
}

// One value of the file with the line it stands on. Views point into the
// caller's text, so nothing (the private key included) is copied.
struct Value {
  int line = 0;
  std::string_view text;
};

struct Section {
  int line = 0;  // 0: the section is absent
  // Keys are stored lowercased and in file order, so repeated list keys keep their order.
  std::vector<std::pair<std::string, Value>> entries;

  // Returns the first entry with the key; for keys that are not list keys, parseSections allows
  // only one entry.
  std::optional<Value> single(std::string_view key) const {
    for (const auto& [name, value] : entries)
      if (name == key) return value;
    return std::nullopt;
  }
  // Every comma-separated item of every line with this key.
  std::vector<Value> items(std::string_view key) const {
    std::vector<Value> out;
    for (const auto& [name, value] : entries) {
      if (name != key) continue;
      std::string_view rest = value.text;
      for (;;) {
        const auto comma = rest.find(',');
        // Splits on commas and drops empty items, so "a, ,b," yields a and b, each with the line
        // of its entry.
        const auto item = trim(rest.substr(0, comma));
        if (!item.empty()) out.push_back({value.line, item});
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
    return out;
  }
};

struct ParsedFile {
  Section interface;
  Section peer;
};

using Failure = Unexpected<ImportError>;

// Wraps a line and a message as the failing side of an Expected.
Failure refuse(int line, std::string message) { return Failure{ImportError{line, std::move(message)}}; }

bool isOneOf(std::string_view key, std::span<const std::string_view> keys) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The display name of a key, as the usual spelling of configuration files.
std::string displayName(std::string_view key) {
  static const std::pair<std::string_view, std::string_view> kNames[] = {
      {"privatekey", "PrivateKey"}, {"address", "Address"},     {"dns", "DNS"},
      {"mtu", "MTU"},               {"listenport", "ListenPort"}, {"fwmark", "FwMark"},
      {"table", "Table"},           {"preup", "PreUp"},         {"postup", "PostUp"},
      {"predown", "PreDown"},       {"postdown", "PostDown"},   {"saveconfig", "SaveConfig"},
      {"publickey", "PublicKey"},   {"endpoint", "Endpoint"},   {"allowedips", "AllowedIPs"},
      {"persistentkeepalive", "PersistentKeepalive"},           {"presharedkey", "PresharedKey"}};
  for (const auto& [lower, shown] : kNames)
    if (lower == key) return std::string(shown);
  // Keys missing from the table are shown as given, which is in lower case.
  return std::string(key);
}

Expected<ParsedFile, ImportError> parseSections(std::string_view text) {
  static constexpr std::string_view kInterfaceKeys[] = {"privatekey", "address", "dns", "mtu"};
  static constexpr std::string_view kPeerKeys[] = {"publickey", "endpoint", "allowedips", "persistentkeepalive"};
  static constexpr std::string_view kListKeys[] = {"address", "dns", "allowedips"};

  ParsedFile file;
  Section* current = nullptr;
  int lineNumber = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // Every line counts, blank and comment lines included, so the numbers match the file's own
    // line numbers.
    ++lineNumber;
    const auto end = text.find('\n', at);
    // The last line may lack a newline; at then jumps to the end of the text and the loop stops.
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    // The CR of a CRLF line end is dropped before comments are cut, so it never reaches a value.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A '#' anywhere ends the line's content, even inside a value.
    line = trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    if (line.front() == '[') {
      // A lone '[' also ends with '[', so any line that passes here has at least the two brackets
      // for the substring below to strip.
      if (line.back() != ']') return refuse(lineNumber, "a section header must end with ']'");
      // Names are trimmed and lowercased, so "[ interface ]" opens [Interface], while "[]" is an
      // unknown section.
      const std::string name = lowercase(trim(line.substr(1, line.size() - 2)));
      if (name == "interface") {
        if (file.interface.line) return refuse(lineNumber, "a second [Interface] section");
        current = &file.interface;
      } else if (name == "peer") {
        if (file.peer.line)
          return refuse(lineNumber, "a second [Peer] cannot be carried: the tunnel has exactly one peer");
        current = &file.peer;
      } else {
        return refuse(lineNumber, "unknown section " + std::string(line));
      }
      // Line numbers start at 1, so this marks the section as present for the duplicate checks
      // above.
      current->line = lineNumber;
      continue;
    }
    // Only the first '=' splits the line, so the padding '=' of a Base64 key stays in the value.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return refuse(lineNumber, "expected Key = Value");
    const std::string key = lowercase(trim(line.substr(0, equals)));
    const std::string_view value = trim(line.substr(equals + 1));
    if (!current) return refuse(lineNumber, displayName(key) + " stands outside a section");
    const bool inInterface = current == &file.interface;
    const std::string section = inInterface ? "[Interface]" : "[Peer]";
    using Keys = std::span<const std::string_view>;
    // Uncarried keys are checked first, so ListenPort in [Peer] is refused as uncarried rather
    // than as unknown.
    if (isOneOf(key, Keys(kUncarriedInterfaceKeys)) || isOneOf(key, Keys(kUncarriedPeerKeys)))
      return refuse(lineNumber, displayName(key) + " cannot be carried by the tunnel");
    // The unknown-key message quotes the key as written, not lowercased.
    if (!isOneOf(key, inInterface ? Keys(kInterfaceKeys) : Keys(kPeerKeys)))
      return refuse(lineNumber, "unknown key " + std::string(trim(line.substr(0, equals))) + " in " + section);
    // List keys may repeat; any other key seen before is refused, and the message names the line
    // where it first appeared.
    if (!isOneOf(key, kListKeys)) {
      if (const auto earlier = current->single(key))
        return refuse(lineNumber, displayName(key) + " is given twice (first on line " +
                                      std::to_string(earlier->line) + ")");
    }
    // Empty values are refused here, which lets later helpers call front() on a value without
    // checking.
    if (value.empty()) return refuse(lineNumber, displayName(key) + " has no value");
    current->entries.push_back({key, Value{lineNumber, value}});
  }
  if (!file.interface.line) return refuse(0, "the file has no [Interface] section");
  if (!file.peer.line) return refuse(0, "the file has no [Peer] section");
  return file;
}

Expected<Value, ImportError> required(const Section& section, std::string_view key, std::string_view name) {
  if (auto value = section.single(key)) return *value;
  // The refusal points at the line of the section header.
  return refuse(section.line, std::string(name) + " has no " + displayName(key));
}

Expected<int, ImportError> integer(const Section& section, std::string_view key, int fallback, int min, int max) {
  const auto value = section.single(key);
  // An absent key yields the fallback, which is not checked against min and max.
  if (!value) return fallback;
  int number = 0;
  const auto* first = value->text.data();
  const auto* last = first + value->text.size();
  const auto [end, error] = std::from_chars(first, last, number);
  // from_chars takes no leading '+' and must use the whole text: "14.2" stops at the dot, and too
  // many digits set an error, so both are refused here.
  if (error != std::errc() || end != last)
    return refuse(value->line, displayName(key) + " " + std::string(value->text) + " is not a whole number");
  // The bounds are inclusive: an MTU of 1500 gives "MTU 1500 is outside 1280 to 1420".
  if (number < min || number > max)
    return refuse(value->line, displayName(key) + " " + std::string(value->text) + " is outside " +
                                   std::to_string(min) + " to " + std::to_string(max));
  return number;
}

Expected<keychain::SecretBytes, ImportError> privateKeyOf(const Section& interface) {
  const auto value = interface.single("privatekey");
  // A file without PrivateKey gives an empty key rather than a refusal.
  if (!value) return keychain::SecretBytes();
  auto decoded = decodeBase64Key(value->text);
  if (!decoded) return refuse(value->line, "PrivateKey is not a WireGuard key (44 characters of Base64)");
  keychain::SecretBytes key(std::span<const std::byte>(decoded->data(), decoded->size()));
  // The decoded buffer is wiped once the SecretBytes has been built from it.
  keychain::secureZero(*decoded);
  if (std::all_of(key.data(), key.data() + key.size(), [](std::byte b) { return b == std::byte{0}; }))
    return refuse(value->line, "PrivateKey is all zero");
  // Curve25519 clamping: clears the low three bits of the first byte and the top bit of the last
  // byte, and sets the bit just below that top bit.
  key.data()[0] &= std::byte{0xF8};
  key.data()[31] = (key.data()[31] & std::byte{0x7F}) | std::byte{0x40};
  return key;
}

struct Addresses {
  std::string ipv4;
  std::string ipv6;
};

Expected<Addresses, ImportError> addressesOf(const Section& interface) {
  const auto items = interface.items("address");
  if (items.empty()) return refuse(interface.line, "[Interface] has no Address");
  Addresses out;
  for (const auto& item : items) {
    const std::string shown(item.text);
    const auto slash = item.text.find('/');
    const std::string_view host = item.text.substr(0, slash);
    // A colon in the part before '/' selects IPv6; otherwise the text must be an IPv4 address.
    const bool v6 = host.find(':') != std::string_view::npos;
    if (v6 ? !isIPv6Address(host) : !isIPv4Address(host))
      return refuse(item.line, "Address " + shown + " is not an IPv4 or IPv6 address");
    const char* full = v6 ? "128" : "32";
    if (slash != std::string_view::npos && item.text.substr(slash + 1) != full)
      return refuse(item.line, "Address " + shown + ": only a single address (/" + full + ") can be carried");
    std::string& slot = v6 ? out.ipv6 : out.ipv4;
    // At most one address of each family is accepted.
    if (!slot.empty())
      return refuse(item.line, std::string("a second ") + (v6 ? "IPv6" : "IPv4") +
                                   " address cannot be carried: the tunnel has one of each");
    slot = std::string(host) + "/" + full;
    if (!payloadAccepts(v6 ? "ipv6_address" : "address", slot))
      return refuse(item.line, "Address " + shown + " cannot be carried");
  }
  // Both families are required, and the refusal points at the first Address line.
  if (out.ipv6.empty())
    return refuse(items.front().line, "an IPv4-only address set cannot be carried: add the tunnel's IPv6 address");
  if (out.ipv4.empty())
    return refuse(items.front().line, "an IPv6-only address set cannot be carried: add the tunnel's IPv4 address");
  return out;
}

Expected<std::vector<std::string>, ImportError> dnsOf(const Section& interface) {
  const auto items = interface.items("dns");
  if (items.empty())
    return refuse(interface.line, "[Interface] has no DNS: the tunnel needs 1 to 4 IPv4 DNS servers");
  std::vector<std::string> servers;
  for (const auto& item : items) {
    const std::string shown(item.text);
    // IPv6 is tested first only to give a specific message; any other text that is not IPv4 is
    // treated as a search domain.
    if (isIPv6Address(item.text))
      return refuse(item.line, "DNS server " + shown + " is IPv6: only IPv4 DNS servers can be carried");
    if (!isIPv4Address(item.text))
      return refuse(item.line, "DNS " + shown + " is no IPv4 address: search domains cannot be carried");
    // The count is checked before the push, so the refusal names the line of the fifth server.
    if (servers.size() == kMaxDnsServers) return refuse(item.line, "more than 4 DNS servers cannot be carried");
    servers.push_back(shown);
  }
  return servers;
}

Expected<std::string, ImportError> endpointOf(const Section& peer) {
  const auto value = required(peer, "endpoint", "[Peer]");
  if (!value) return Failure{value.error()};
  const std::string shown(value->text);
  // A leading bracket means the bracketed IPv6 form; front() is safe because empty values were
  // refused during parsing.
  if (value->text.front() == '[')
    return refuse(value->line, "Endpoint " + shown + " is an IPv6 address: only a host name or IPv4 address can be carried");
  if (!payloadAccepts("endpoint", shown))
    return refuse(value->line, "Endpoint " + shown +
                                   " cannot be carried: it must be HOST:PORT with a host name or IPv4 address "
                                   "(letters, digits, '.', '-') and a port from 1 to 65535");
  return shown;
}

Expected<std::string, ImportError> serverKeyOf(const Section& peer) {
  const auto value = required(peer, "publickey", "[Peer]");
  if (!value) return Failure{value.error()};
  const std::string shown(value->text);
  if (!payloadAccepts("server_public_key", shown))
    return refuse(value->line, "PublicKey " + shown + " is not a WireGuard key (44 characters of Base64, not all zero)");
  return shown;
}

Expected<Done, ImportError> checkAllowedIPs(const Section& peer) {
  const auto items = peer.items("allowedips");
  if (items.empty()) return refuse(peer.line, "[Peer] has no AllowedIPs");
  std::set<std::string_view> routes;
  for (const auto& item : items) routes.insert(item.text);
  if (routes != std::set<std::string_view>{kIPv4DefaultRoute, kIPv6DefaultRoute}) {
    // A route other than the two defaults is named at its own line; if there is none, only one of
    // the defaults was given, and that is reported at the first AllowedIPs line.
    for (const auto& item : items) {
      if (item.text != kIPv4DefaultRoute && item.text != kIPv6DefaultRoute)
        return refuse(item.line, "AllowedIPs " + std::string(item.text) +
                                     ": only all traffic (0.0.0.0/0, ::/0) can be carried");
    }
    return refuse(items.front().line, "AllowedIPs must name both 0.0.0.0/0 and ::/0: the tunnel carries all traffic");
  }
  return Done{};
}

}  // namespace

Expected<ImportedTunnel, ImportError> importWireGuardConfiguration(std::string_view text,
                                                                   std::string_view endpointId) {
  // Structural errors come first: a second section or an unknown key is refused before any value
  // is checked.
  const auto parsed = parseSections(text);
  if (!parsed) return Failure{parsed.error()};
  const Section& interface = parsed->interface;
  const Section& peer = parsed->peer;

  if (!payloadAccepts("endpoint_id", std::string(endpointId)))
    return refuse(0, "the name " + std::string(endpointId) +
                         " cannot identify the tunnel: use 2 to 64 lowercase letters, digits and hyphens, "
                         "not starting with a hyphen");
  // The checks run in a fixed order and the first refusal is returned, so an Endpoint error is
  // reported only after every [Interface] value has passed, wherever the lines stand in the file.
  auto privateKey = privateKeyOf(interface);
  if (!privateKey) return Failure{privateKey.error()};
  const auto addresses = addressesOf(interface);
  if (!addresses) return Failure{addresses.error()};
  const auto dns = dnsOf(interface);
  if (!dns) return Failure{dns.error()};
  const auto mtu = integer(interface, "mtu", kImportDefaultMtu, kMinMtu, kMaxMtu);
  if (!mtu) return Failure{mtu.error()};
  const auto serverKey = serverKeyOf(peer);
  if (!serverKey) return Failure{serverKey.error()};
  const auto endpoint = endpointOf(peer);
  if (!endpoint) return Failure{endpoint.error()};
  if (const auto routes = checkAllowedIPs(peer); !routes) return Failure{routes.error()};
  const auto keepalive =
      integer(peer, "persistentkeepalive", kImportDefaultKeepalive, kMinKeepalive, kMaxKeepalive);
  if (!keepalive) return Failure{keepalive.error()};

  // allowed_routes is written as the two defaults, which checkAllowedIPs has confirmed are exactly
  // the file's routes.
  const nlohmann::json dictionary = {{"endpoint_id", std::string(endpointId)},
                                     {"endpoint", *endpoint},
                                     {"server_public_key", *serverKey},
                                     {"address", addresses->ipv4},
                                     {"ipv6_address", addresses->ipv6},
                                     {"allowed_routes", {kIPv4DefaultRoute, kIPv6DefaultRoute}},
                                     {"dns", *dns},
                                     {"mtu", *mtu},
                                     {"persistent_keepalive", *keepalive}};
  auto payload = TunnelPayload::fromDictionary(dictionary);
  // Values that passed one by one are checked together here; this refusal has no single line, so
  // it uses 0.
  if (!payload) return refuse(0, "the configuration cannot be carried by the tunnel");
  return ImportedTunnel{std::move(*payload), std::move(*privateKey)};
}

}  // namespace kelvo
