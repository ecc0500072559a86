/*
 * Builds a validated TunnelPayload and moves it to and from its stored JSON form. fromDictionary
 * is the single gate: it runs each field through the text rule and then a field-specific check,
 * and assigns the payload only after every check has passed. decode first maps the camelCase
 * stored members onto the snake_case dictionary keys in readStoredForm, reporting JSON-shape
 * problems as PayloadJsonError. It then runs fromDictionary, so stored data faces the same checks
 * as fresh data. encode writes the eight members back in field order, and decode restores the
 * allowed routes, which are never stored.
 */
#include "host/shared/tunnel_payload.h"

#include <algorithm>
#include <optional>

#include "host/shared/strict_parsing.h"
#include "host/shared/text_rule.h"

namespace kelvo {
namespace {

// Dictionary form keys.
constexpr const char* kEndpointIdKey = "endpoint_id";
constexpr const char* kEndpointKey = "endpoint";
constexpr const char* kServerPublicKeyKey = "server_public_key";
constexpr const char* kAddressKey = "address";
constexpr const char* kIPv6AddressKey = "ipv6_address";
constexpr const char* kAllowedRoutesKey = "allowed_routes";
constexpr const char* kDnsKey = "dns";
constexpr const char* kMtuKey = "mtu";
constexpr const char* kKeepaliveKey = "persistent_keepalive";

// Stored form members.
constexpr const char* kStoredEndpointId = "endpointID";
constexpr const char* kStoredEndpoint = "endpoint";
constexpr const char* kStoredServerPublicKey = "serverPublicKey";
constexpr const char* kStoredAddress = "address";
constexpr const char* kStoredIPv6Address = "ipv6Address";
constexpr const char* kStoredDns = "dns";
constexpr const char* kStoredMtu = "mtu";
constexpr const char* kStoredKeepalive = "keepalive";

constexpr std::size_t kMaxEndpointIdCharacters = 64;
constexpr std::size_t kMaxEndpointCharacters = 256;
// This equals the padded Base64 length of a 32-byte key, so longer text is refused by the text
// rule before any decoding.
constexpr std::size_t kMaxServerKeyCharacters = 44;
constexpr std::size_t kMaxAddressCharacters = 256;
constexpr const char* kIPv4Prefix = "32";
constexpr const char* kIPv6Prefix = "128";
constexpr const char* kIPv4DefaultRoute = "0.0.0.0/0";
constexpr const char* kIPv6DefaultRoute = "::/0";
constexpr std::size_t kMinDnsServers = 1;
constexpr std::size_t kMaxDnsServers = 4;
constexpr std::int64_t kMinMtu = 1280;
constexpr std::int64_t kMaxMtu = 1420;
constexpr std::int64_t kMinKeepalive = 15;
constexpr std::int64_t kMaxKeepalive = 120;
// The largest unsigned value readStoredForm lets through. The tighter MTU and keepalive ranges are
// applied later by fromDictionary.
constexpr std::uint64_t kMaxStoredInteger = 65535;

using Dictionary = nlohmann::json;

std::optional<std::string> text(const Dictionary& dictionary, const char* key, std::size_t maxCharacters) {
  // fromDictionary calls this first, so textList and integerIn only ever run on a non-empty
  // object.
  if (!dictionary.is_object() || dictionary.empty()) {
    return std::nullopt;
  }
  const auto found = dictionary.find(key);
  if (found == dictionary.end() || !found->is_string()) {
    return std::nullopt;
  }
  const auto& value = found->get_ref<const std::string&>();
  if (!acceptsPayloadText(value, maxCharacters)) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::vector<std::string>> textList(const Dictionary& dictionary, const char* key) {
  const auto found = dictionary.find(key);
  if (found == dictionary.end() || !found->is_array()) {
    return std::nullopt;
  }
  std::vector<std::string> list;
  for (const auto& entry : *found) {
    if (!entry.is_string()) {
      return std::nullopt;
    }
    list.push_back(entry.get<std::string>());
  }
  return list;
}

std::optional<std::int64_t> integerIn(const Dictionary& dictionary, const char* key, std::int64_t low,
                                      std::int64_t high) {
  const auto found = dictionary.find(key);
  if (found == dictionary.end()) {
    return std::nullopt;
  }
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    // Casting the bounds is exact because every range used here is non-negative; a JSON value of
    // 1420 passes for MTU and 1421 does not.
    if (value >= static_cast<std::uint64_t>(low) && value <= static_cast<std::uint64_t>(high)) {
      return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
  }
  // Floating-point values such as 1280.0, booleans and strings reach neither branch and give
  // nothing.
  if (found->is_number_integer()) {
    const auto value = found->get<std::int64_t>();
    if (value >= low && value <= high) {
      return value;
    }
  }
  return std::nullopt;
}

// With keepEmpty, "a::b" split on ':' gives "a", "", "b". Without it, the empty piece is dropped.
// A text with no separator gives itself as the only piece.
std::vector<std::string_view> split(std::string_view text, char separator, bool keepEmpty) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    const auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (keepEmpty || !piece.empty()) {
      pieces.push_back(piece);
    }
    if (end == std::string_view::npos) {
      return pieces;
    }
    start = end + 1;
  }
}

bool isLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// ^[a-z0-9][a-z0-9-]+$ on a text without line breaks.
bool isEndpointId(std::string_view id) {
  // The length floor of two follows from the pattern: one leading character plus at least one
  // more. "a-" passes, while "a" and "-a" fail.
  return id.size() >= 2 && isLowerAlnum(id.front()) &&
         std::all_of(id.begin() + 1, id.end(), [](char c) { return isLowerAlnum(c) || c == '-'; });
}

// ^[A-Za-z0-9.-]+$
bool isEndpointHost(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || isLowerAlnum(c) || c == '.' || c == '-';
  });
}

bool isEndpoint(std::string_view endpoint) {
  // Exactly one colon is allowed, so a bare IPv6 literal fails, and "host:" fails because its
  // empty port text is refused by parseUInt16.
  const auto pieces = split(endpoint, ':', /*keepEmpty=*/true);
  if (pieces.size() != 2) {
    return false;
  }
  const auto port = parseUInt16(pieces[1]);
  return port && *port != 0 && isEndpointHost(pieces[0]);
}

bool isServerKey(std::string_view key) {
  const auto decoded = decodeBase64Key(key);
  // A key that decodes but whose 32 bytes are all zero is refused.
  return decoded && std::any_of(decoded->begin(), decoded->end(), [](std::byte b) { return b != std::byte{0}; });
}

bool isAddressWithPrefix(std::string_view text, std::string_view prefix, bool (*isAddress)(std::string_view)) {
  const auto pieces = split(text, '/', /*keepEmpty=*/false);
  return pieces.size() == 2 && pieces[1] == prefix && isAddress(pieces[0]);
}

bool isFullTunnel(const std::vector<std::string>& routes) {
  return routes.size() == 2 && routes[0] != routes[1] &&
         std::all_of(routes.begin(), routes.end(),
                     [](const std::string& route) { return route == kIPv4DefaultRoute || route == kIPv6DefaultRoute; });
}

bool isDnsList(const std::vector<std::string>& servers) {
  // One to four servers, each a plain IPv4 address without a prefix; an IPv6 server or an empty
  // list fails.
  return servers.size() >= kMinDnsServers && servers.size() <= kMaxDnsServers &&
         std::all_of(servers.begin(), servers.end(), [](const std::string& server) { return isIPv4Address(server); });
}

// The JSON step of decode: the stored members with their JSON types.
Expected<Dictionary, PayloadJsonError> readStoredForm(std::string_view stored) {
  using Kind = PayloadJsonError::Kind;
  // Parsing without exceptions turns any syntax error into a discarded value instead of a throw.
  const auto document = nlohmann::json::parse(stored, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) {
    return Unexpected{PayloadJsonError{Kind::malformed}};
  }
  if (!document.is_object()) {
    return Unexpected{PayloadJsonError{Kind::wrongType}};
  }
  const auto member = [&](const char* key) -> const nlohmann::json* {
    const auto found = document.find(key);
    return found == document.end() ? nullptr : &*found;
  };
  Dictionary dictionary = Dictionary::object();
  const std::pair<const char*, const char*> textMembers[] = {
      {kStoredEndpointId, kEndpointIdKey}, {kStoredEndpoint, kEndpointKey},
      {kStoredServerPublicKey, kServerPublicKeyKey}, {kStoredAddress, kAddressKey},
      {kStoredIPv6Address, kIPv6AddressKey},
  };
  // Members are checked in table order and the first problem decides the error kind. Members not
  // named in the tables are ignored.
  for (const auto& [storedKey, key] : textMembers) {
    const auto* value = member(storedKey);
    if (value == nullptr) {
      return Unexpected{PayloadJsonError{Kind::missingMember}};
    }
    if (!value->is_string()) {
      return Unexpected{PayloadJsonError{Kind::wrongType}};
    }
    dictionary[key] = *value;
  }
  const auto* dns = member(kStoredDns);
  if (dns == nullptr) {
    return Unexpected{PayloadJsonError{Kind::missingMember}};
  }
  // Only the JSON types are checked here; the content of each server is judged later by isDnsList.
  if (!dns->is_array() || !std::all_of(dns->begin(), dns->end(), [](const auto& e) { return e.is_string(); })) {
    return Unexpected{PayloadJsonError{Kind::wrongType}};
  }
  dictionary[kDnsKey] = *dns;
  const std::pair<const char*, const char*> integerMembers[] = {{kStoredMtu, kMtuKey},
                                                                {kStoredKeepalive, kKeepaliveKey}};
  for (const auto& [storedKey, key] : integerMembers) {
    const auto* value = member(storedKey);
    if (value == nullptr) {
      return Unexpected{PayloadJsonError{Kind::missingMember}};
    }
    // An encoded uint16 is written as an unsigned number, so stored payloads take this branch. A
    // negative integer is counted as out of range, while a float or string has the wrong type.
    if (value->is_number_unsigned()) {
      if (value->get<std::uint64_t>() > kMaxStoredInteger) {
        return Unexpected{PayloadJsonError{Kind::outOfRange}};
      }
    } else if (value->is_number_integer()) {
      return Unexpected{PayloadJsonError{Kind::outOfRange}};  // negative
    } else {
      return Unexpected{PayloadJsonError{Kind::wrongType}};
    }
    dictionary[key] = *value;
  }
  // The stored form carries no routes; supplying both defaults lets isFullTunnel pass in
  // fromDictionary for every stored payload.
  dictionary[kAllowedRoutesKey] = {kIPv4DefaultRoute, kIPv6DefaultRoute};
  return dictionary;
}

}  // namespace

Expected<TunnelPayload, PayloadError> TunnelPayload::fromDictionary(const nlohmann::json& dictionary) {
  const Unexpected invalid{PayloadError::invalid};
  TunnelPayload payload;

  // Checks run in a fixed order and the first failure returns invalid without saying which field
  // it was.
  auto endpointID = text(dictionary, kEndpointIdKey, kMaxEndpointIdCharacters);
  if (!endpointID || !isEndpointId(*endpointID)) {
    return invalid;
  }
  auto endpoint = text(dictionary, kEndpointKey, kMaxEndpointCharacters);
  if (!endpoint || !isEndpoint(*endpoint)) {
    return invalid;
  }
  auto serverKey = text(dictionary, kServerPublicKeyKey, kMaxServerKeyCharacters);
  if (!serverKey || !isServerKey(*serverKey)) {
    return invalid;
  }
  auto address = text(dictionary, kAddressKey, kMaxAddressCharacters);
  if (!address || !isAddressWithPrefix(*address, kIPv4Prefix, isIPv4Address)) {
    return invalid;
  }
  auto ipv6Address = text(dictionary, kIPv6AddressKey, kMaxAddressCharacters);
  if (!ipv6Address || !isAddressWithPrefix(*ipv6Address, kIPv6Prefix, isIPv6Address)) {
    return invalid;
  }
  // Routes are only checked, never stored: a payload that passes always means both default routes.
  const auto routes = textList(dictionary, kAllowedRoutesKey);
  if (!routes || !isFullTunnel(*routes)) {
    return invalid;
  }
  auto dns = textList(dictionary, kDnsKey);
  if (!dns || !isDnsList(*dns)) {
    return invalid;
  }
  // Integers are range-checked directly, so each cast to uint16 below fits: 1280–1420 for MTU and
  // 15–120 for keepalive.
  const auto mtu = integerIn(dictionary, kMtuKey, kMinMtu, kMaxMtu);
  if (!mtu) {
    return invalid;
  }
  const auto keepalive = integerIn(dictionary, kKeepaliveKey, kMinKeepalive, kMaxKeepalive);
  if (!keepalive) {
    return invalid;
  }

  // The fields are assigned only here, after every check has passed, so no partly filled payload
  // is ever returned.
  payload.endpointID = std::move(*endpointID);
  payload.endpoint = std::move(*endpoint);
  payload.serverPublicKey = std::move(*serverKey);
  payload.address = std::move(*address);
  payload.ipv6Address = std::move(*ipv6Address);
  payload.dns = std::move(*dns);
  payload.mtu = static_cast<std::uint16_t>(*mtu);
  payload.keepalive = static_cast<std::uint16_t>(*keepalive);
  return payload;
}

Expected<TunnelPayload, PayloadDecodeError> TunnelPayload::decode(std::span<const std::byte> stored) {
  return decode(std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()));
}

Expected<TunnelPayload, PayloadDecodeError> TunnelPayload::decode(std::string_view stored) {
  // An oversized input is refused before parsing and is reported as PayloadError::invalid, not as
  // a JSON error.
  if (stored.size() > kMaxStoredBytes) {
    return Unexpected{PayloadDecodeError{PayloadError::invalid}};
  }
  auto dictionary = readStoredForm(stored);
  if (!dictionary) {
    // JSON-shape failures come back as the PayloadJsonError alternative, and content failures as
    // the PayloadError alternative.
    return Unexpected{PayloadDecodeError{dictionary.error()}};
  }
  auto payload = fromDictionary(*dictionary);
  if (!payload) {
    return Unexpected{PayloadDecodeError{payload.error()}};
  }
  return std::move(payload).value();
}

std::string TunnelPayload::encode() const {
  // ordered_json keeps insertion order, which gives the member order the header promises.
  nlohmann::ordered_json stored;
  stored[kStoredEndpointId] = endpointID;
  stored[kStoredEndpoint] = endpoint;
  stored[kStoredServerPublicKey] = serverPublicKey;
  stored[kStoredAddress] = address;
  stored[kStoredIPv6Address] = ipv6Address;
  stored[kStoredDns] = dns;
  stored[kStoredMtu] = mtu;
  stored[kStoredKeepalive] = keepalive;
  return stored.dump();
}

}  // namespace kelvo
