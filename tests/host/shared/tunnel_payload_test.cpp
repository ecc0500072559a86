/*
 * Tests TunnelPayload's two forms: the dictionary form with snake_case keys that fromDictionary
 * validates, and the stored JSON form with camelCase keys that encode writes and decode reads.
 * validDictionary and validStored are matching good inputs. Table-driven tests change one member
 * at a time and check whether it is accepted or which kind of error comes back. Further tests
 * check that accepted texts are kept verbatim, the stored form's size limit and member order, and
 * that encoding then decoding gives back an equal payload.
 */
#include "host/shared/tunnel_payload.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kelvo {
namespace {

using nlohmann::json;

constexpr const char* kServerKey = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=";

// The only good dictionary the tests start from. allowed_routes is checked by fromDictionary but
// has no counterpart in the stored form.
json validDictionary() {
  return {
      {"endpoint_id", "de-fra-1"},
      {"endpoint", "192.0.2.10:51820"},
      {"server_public_key", kServerKey},
      {"address", "10.0.0.2/32"},
      {"ipv6_address", "fd00::2/128"},
      {"allowed_routes", {"0.0.0.0/0", "::/0"}},
      {"dns", {"1.1.1.1", "9.9.9.9"}},
      {"mtu", 1420},
      {"persistent_keepalive", 25},
  };
}

// Stored form of the same record: eight members, camelCase names and keepalive in place of
// persistent_keepalive.
json validStored() {
  return {
      {"endpointID", "de-fra-1"},
      {"endpoint", "192.0.2.10:51820"},
      {"serverPublicKey", kServerKey},
      {"address", "10.0.0.2/32"},
      {"ipv6Address", "fd00::2/128"},
      {"dns", {"1.1.1.1", "9.9.9.9"}},
      {"mtu", 1420},
      {"keepalive", 25},
  };
}

// change edits a fresh copy of validDictionary; accepted says whether fromDictionary must then
// succeed.
struct DictionaryCase {
  const char* name;
  std::function<void(json&)> change;
  bool accepted;
};

json with(const char* key, json value) {
  auto dictionary = validDictionary();
  dictionary[key] = std::move(value);
  return dictionary;
}

TEST(TunnelPayloadTest, DictionaryFormChecks) {
  // set and drop build the edits for one key, so each case differs from the valid dictionary in
  // that key only.
  const auto set = [](const char* key, json value) {
    return [key, value](json& d) { d[key] = value; };
  };
  const auto drop = [](const char* key) { return [key](json& d) { d.erase(key); }; };
  const std::string zeroKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  const std::string key33 = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAh";

  // Rules the table pins down: an id of 2 to 64 characters with no upper case, whitespace or
  // leading hyphen. An endpoint of at most 256 characters, a port from 1 to 65535 with leading
  // zeros or one plus allowed, and no bracketed IPv6. A 44-character standard-alphabet key.
  // Exactly /32 and /128 addresses, yet a doubled slash passes. Both full routes once each, in
  // either order. One to four IPv4 DNS servers without a port. An integer MTU from 1280 to 1420
  // and a keepalive from 15 to 120.
  const DictionaryCase cases[] = {
      {"valid", [](json&) {}, true},
      {"unknown keys ignored", set("colour", "blue"), true},
      {"empty dictionary", [](json& d) { d = json::object(); }, false},
      {"not a dictionary", [](json& d) { d = json::array({1, 2}); }, false},

      {"id of one character", set("endpoint_id", "a"), false},
      {"id a1", set("endpoint_id", "a1"), true},
      {"id starting with hyphen", set("endpoint_id", "-de"), false},
      {"id with upper case", set("endpoint_id", "De"), false},
      {"id of 64 characters", set("endpoint_id", std::string(64, 'a')), true},
      {"id of 65 characters", set("endpoint_id", std::string(65, 'a')), false},
      {"id with trailing space", set("endpoint_id", "de-fra-1 "), false},
      {"id with a tab", set("endpoint_id", "de\tfra"), false},
      {"id not text", set("endpoint_id", 7), false},
      {"id missing", drop("endpoint_id"), false},
      {"id of invalid UTF-8", set("endpoint_id", std::string("de\xff")), false},

      {"endpoint host name", set("endpoint", "vpn.example.com:51820"), true},
      {"endpoint port with plus", set("endpoint", "192.0.2.10:+51820"), true},
      {"endpoint port 0", set("endpoint", "192.0.2.10:0"), false},
      {"endpoint port empty", set("endpoint", "192.0.2.10:"), false},
      {"endpoint port with leading zeros", set("endpoint", "192.0.2.10:0000051820"), true},
      {"endpoint port 65536", set("endpoint", "192.0.2.10:65536"), false},
      {"endpoint port 65536 with leading zeros", set("endpoint", "192.0.2.10:065536"), false},
      {"endpoint port -0", set("endpoint", "192.0.2.10:-0"), false},
      {"endpoint port ++1", set("endpoint", "192.0.2.10:++1"), false},
      {"endpoint host empty", set("endpoint", ":51820"), false},
      {"endpoint with two colons", set("endpoint", "a:b:51820"), false},
      {"endpoint bracketed IPv6", set("endpoint", "[::1]:51820"), false},
      {"endpoint host with underscore", set("endpoint", "my_host:51820"), false},
      {"endpoint with no-break space", set("endpoint", "192.0.2.10:\u00a051820"), false},
      {"endpoint with line break", set("endpoint", "192.0.2.10:51820\u2028"), false},
      {"endpoint of 257 characters", set("endpoint", std::string(251, 'a') + ":51820"), false},

      {"key of 43 characters", set("server_public_key", std::string(kServerKey).substr(0, 43)), false},
      {"key of 45 characters", set("server_public_key", std::string(kServerKey) + "A"), false},
      {"key of 32 zero bytes", set("server_public_key", zeroKey), false},
      {"key of 33 bytes", set("server_public_key", key33), false},
      {"key in URL alphabet", set("server_public_key", "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eH-_="), false},

      {"address with /24", set("address", "10.0.0.2/24"), false},
      {"address without prefix", set("address", "10.0.0.2"), false},
      {"address 10.0.0.256", set("address", "10.0.0.256/32"), false},
      {"address with doubled slash", set("address", "10.0.0.2//32"), true},
      {"address with two prefixes", set("address", "10.0.0.2/32/32"), false},
      {"address with embedded NUL", set("address", std::string("10.0.0.2\0junk/32", 16)), false},
      {"IPv6 address with /64", set("ipv6_address", "fd00::2/64"), false},
      {"IPv6 address that is IPv4", set("ipv6_address", "10.0.0.2/128"), false},
      {"IPv6 address with zone", set("ipv6_address", "fe80::1%eth0/128"), false},

      {"routes reversed", set("allowed_routes", {"::/0", "0.0.0.0/0"}), true},
      {"routes IPv4 twice", set("allowed_routes", {"0.0.0.0/0", "0.0.0.0/0"}), false},
      {"routes single", set("allowed_routes", {"0.0.0.0/0"}), false},
      {"routes three", set("allowed_routes", {"0.0.0.0/0", "::/0", "::/0"}), false},
      {"routes missing", drop("allowed_routes"), false},
      {"routes not text", set("allowed_routes", {"0.0.0.0/0", 0}), false},

      {"dns four servers", set("dns", {"1.1.1.1", "1.0.0.1", "9.9.9.9", "8.8.8.8"}), true},
      {"dns empty", set("dns", json::array()), false},
      {"dns five servers", set("dns", {"1.1.1.1", "1.0.0.1", "9.9.9.9", "8.8.8.8", "8.8.4.4"}), false},
      {"dns IPv6 server", set("dns", {"2001:db8::1"}), false},
      {"dns with port", set("dns", {"1.1.1.1:53"}), false},
      {"dns as one text", set("dns", "1.1.1.1"), false},

      {"mtu 1279", set("mtu", 1279), false},
      {"mtu 1280", set("mtu", 1280), true},
      {"mtu 1421", set("mtu", 1421), false},
      {"mtu as text", set("mtu", "1300"), false},
      {"mtu as fraction", set("mtu", 1300.5), false},
      {"mtu as boolean", set("mtu", true), false},
      {"keepalive 14", set("persistent_keepalive", 14), false},
      {"keepalive 15", set("persistent_keepalive", 15), true},
      {"keepalive 120", set("persistent_keepalive", 120), true},
      {"keepalive 121", set("persistent_keepalive", 121), false},
      {"keepalive negative", set("persistent_keepalive", -20), false},
      {"keepalive missing", drop("persistent_keepalive"), false},
  };
  // Every rejection, whatever its cause, must be PayloadError::invalid.
  for (const auto& c : cases) {
    auto dictionary = validDictionary();
    c.change(dictionary);
    const auto payload = TunnelPayload::fromDictionary(dictionary);
    EXPECT_EQ(payload.has_value(), c.accepted) << c.name;
    // The error is read only when rejection was expected and happened, so an unexpected accept
    // never reaches error().
    if (!c.accepted && !payload) {
      EXPECT_EQ(payload.error(), PayloadError::invalid) << c.name;
    }
  }
}

// fromDictionary keeps texts as given: the plus-sign port and doubled slash come through
// unchanged, and the DNS list keeps its order.
TEST(TunnelPayloadTest, KeepsTextsUnchangedAndDropsRoutes) {
  auto dictionary = with("endpoint", "192.0.2.10:+51820");
  dictionary["address"] = "10.0.0.2//32";
  const auto payload = TunnelPayload::fromDictionary(dictionary);
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->endpointID, "de-fra-1");
  EXPECT_EQ(payload->endpoint, "192.0.2.10:+51820");
  EXPECT_EQ(payload->serverPublicKey, kServerKey);
  EXPECT_EQ(payload->address, "10.0.0.2//32");
  EXPECT_EQ(payload->ipv6Address, "fd00::2/128");
  EXPECT_EQ(payload->dns, (std::vector<std::string>{"1.1.1.1", "9.9.9.9"}));
  EXPECT_EQ(payload->mtu, 1420);
  EXPECT_EQ(payload->keepalive, 25);
}

// What decode made of a stored form, as one comparable word.
std::string outcome(const Expected<TunnelPayload, PayloadDecodeError>& result) {
  if (result) {
    return "ok";
  }
  if (std::holds_alternative<PayloadError>(result.error())) {
    return "invalid";
  }
  switch (std::get<PayloadJsonError>(result.error()).kind) {
    case PayloadJsonError::Kind::malformed:
      return "json:malformed";
    case PayloadJsonError::Kind::missingMember:
      return "json:missing";
    case PayloadJsonError::Kind::wrongType:
      return "json:type";
    case PayloadJsonError::Kind::outOfRange:
      return "json:range";
  }
  return "?";
}

// A valid stored form padded with trailing white space to `size` bytes.
std::string paddedTo(std::size_t size) {
  auto text = validStored().dump();
  text.resize(size, ' ');
  return text;
}

TEST(TunnelPayloadTest, StoredFormDecoding) {
  const auto storedWith = [](const char* key, json value) {
    auto stored = validStored();
    stored[key] = std::move(value);
    return stored.dump();
  };
  const auto storedWithout = [](const char* key) {
    auto stored = validStored();
    stored.erase(key);
    return stored.dump();
  };
  struct Case {
    const char* name;
    std::string stored;
    const char* expected;
  };
  // The limit is 4096 bytes inclusive; one byte more is invalid even for a valid form. 4097 bytes
  // of '{' also give invalid rather than malformed, so size is checked before parsing. JSON shape
  // problems map to the json kinds, while value rules such as keepalive 0, MTU 1500 or a bad key
  // give invalid. MTU 70000 and -1 fail as out of range, but 1500 gets past the JSON range and
  // fails the payload rule. An extra member is ignored.
  const Case cases[] = {
      {"valid", validStored().dump(), "ok"},
      {"exactly 4096 bytes", paddedTo(4096), "ok"},
      {"4097 bytes of a valid form", paddedTo(4097), "invalid"},
      {"4097 bytes never parsed", std::string(4097, '{'), "invalid"},
      {"malformed", "{\"endpointID\":", "json:malformed"},
      {"empty", "", "json:malformed"},
      {"invalid UTF-8", storedWith("endpointID", "x").replace(15, 1, "\xff"), "json:malformed"},
      {"not an object", "[1,2]", "json:type"},
      {"missing keepalive", storedWithout("keepalive"), "json:missing"},
      {"missing dns", storedWithout("dns"), "json:missing"},
      {"mtu as text", storedWith("mtu", "1420"), "json:type"},
      {"mtu as fraction", storedWith("mtu", 1400.5), "json:type"},
      {"dns entry not text", storedWith("dns", {1}), "json:type"},
      {"mtu 70000", storedWith("mtu", 70000), "json:range"},
      {"mtu negative", storedWith("mtu", -1), "json:range"},
      {"keepalive 0", storedWith("keepalive", 0), "invalid"},
      {"mtu 1500", storedWith("mtu", 1500), "invalid"},
      {"bad server key", storedWith("serverPublicKey", "AAAA"), "invalid"},
      {"extra member", storedWith("note", "ignored"), "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(TunnelPayload::decode(c.stored)), c.expected) << c.name;
  }
}

// decode keeps the doubled slash and plus-sign port, and encode writes them back unchanged.
TEST(TunnelPayloadTest, DoubledSlashAndPlusPortSurviveStorage) {
  auto stored = validStored();
  stored["address"] = "10.0.0.2//32";
  stored["endpoint"] = "192.0.2.10:+51820";
  const auto payload = TunnelPayload::decode(stored.dump());
  ASSERT_TRUE(payload) << outcome(payload);
  EXPECT_EQ(payload->address, "10.0.0.2//32");
  EXPECT_EQ(payload->endpoint, "192.0.2.10:+51820");
  const auto rewritten = json::parse(payload->encode());
  EXPECT_EQ(rewritten["address"], "10.0.0.2//32");
  EXPECT_EQ(rewritten["endpoint"], "192.0.2.10:+51820");
}

// largest pushes each text to its length: the endpoint is 250 + 6 = 256 characters, the most the
// dictionary table allows. The IPv4 address padded with slashes is 255 characters and the IPv6 one
// 256. Even then encode must stay within kMaxStoredBytes and decode to an equal record.
TEST(TunnelPayloadTest, WriterOutputDecodesToTheSameRecord) {
  auto largest = validDictionary();
  largest["endpoint_id"] = std::string(64, 'z');
  largest["endpoint"] = std::string(250, 'h') + ":65535";
  largest["address"] = "10.0.0.2" + std::string(245, '/') + "32";
  largest["ipv6_address"] = "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255" + std::string(208, '/') + "128";
  largest["dns"] = {"255.255.255.255", "255.255.255.254", "255.255.255.253", "255.255.255.252"};
  for (const auto& dictionary : {validDictionary(), largest}) {
    const auto payload = TunnelPayload::fromDictionary(dictionary);
    ASSERT_TRUE(payload);
    const auto stored = payload->encode();
    EXPECT_LE(stored.size(), TunnelPayload::kMaxStoredBytes);
    const auto decoded = TunnelPayload::decode(stored);
    ASSERT_TRUE(decoded) << outcome(decoded);
    EXPECT_EQ(*decoded, *payload);
    // Members in field order, exactly the eight of the stored form.
    const auto document = nlohmann::ordered_json::parse(stored);
    std::vector<std::string> names;
    for (const auto& item : document.items()) {
      names.push_back(item.key());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"endpointID", "endpoint", "serverPublicKey", "address", "ipv6Address",
                                               "dns", "mtu", "keepalive"}));
  }
}

}  // namespace
}  // namespace kelvo
