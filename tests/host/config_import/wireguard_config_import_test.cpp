/*
 * Table-driven tests of importWireGuardConfiguration. Helpers build each input from one
 * eleven-line base file by replacing, appending or removing text. Each case lists either the
 * payload values an import must yield or the line and message fragment of the refusal. Accepted
 * payloads must also survive encode and decode, and refusal messages are checked not to contain
 * the start of the private key. A second test checks the returned private key bytes and which
 * tunnel names are accepted.
 */
#include "host/config_import/wireguard_config_import.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// 32 bytes of 0x11 and of 0x22.
constexpr const char* kPrivateKey = "ERERERERERERERERERERERERERERERERERERERERERE=";
constexpr const char* kServerKey = "IiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiI=";

// The trailing numbers are the 1-based lines that withLine and the refusal cases refer to.
const std::string kBase = std::string("[Interface]\n")                    // 1
                          + "PrivateKey = " + kPrivateKey + "\n"          // 2
                          + "Address = 10.0.0.2/32, fd00::2/128\n"        // 3
                          + "DNS = 10.0.0.1\n"                            // 4
                          + "MTU = 1380\n"                                // 5
                          + "\n"                                          // 6
                          + "[Peer]\n"                                    // 7
                          + "PublicKey = " + kServerKey + "\n"            // 8
                          + "Endpoint = vpn.example.net:51820\n"          // 9
                          + "AllowedIPs = 0.0.0.0/0, ::/0\n"              // 10
                          + "PersistentKeepalive = 30\n";                 // 11

// The base file with line `number` (1-based) replaced; an empty
// replacement drops the line's content but keeps the numbering.
std::string withLine(int number, const std::string& replacement) {
  std::string out;
  int line = 1;
  std::size_t at = 0;
  // Splits kBase on line feeds. kBase ends with one, so every find succeeds and the loop stops
  // just past the last line. A replacement with its own line feeds adds lines to the text, and the
  // lines after it shift, but the numbering passed in still refers to the base.
  while (at < kBase.size()) {
    const auto end = kBase.find('\n', at);
    out += line == number ? replacement : kBase.substr(at, end - at);
    out += '\n';
    at = end + 1;
    ++line;
  }
  return out;
}

std::string withAppended(const std::string& extra) { return kBase + extra; }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // Replaces only the first occurrence, and from must be present: a find of npos would make
  // replace throw.
  return text.replace(text.find(from), from.size(), to);
}

// Expected payload values for a case that imports. The server key and endpoint ID are the same for
// every case and are checked in the test itself.
struct Accepted {
  std::string address, ipv6Address, endpoint;
  std::vector<std::string> dns;
  int mtu, keepalive;
};

struct Case {
  std::string title;
  std::string text;
  std::optional<Accepted> accepted;  // or refused with:
  int line = 0;
  std::string messagePart = {};
};

std::vector<Case> cases() {
  const Accepted base{"10.0.0.2/32", "fd00::2/128", "vpn.example.net:51820", {"10.0.0.1"}, 1380, 30};
  std::string crlf;
  // The CRLF case inserts a carriage return before every line feed of a variant with lower-case
  // keys, a trailing comment and the address split over two lines without prefixes.
  for (char c : withLine(3, "address = 10.0.0.2 # the tunnel's own address\naddress=fd00::2")) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // An input without PrivateKey still imports because the device keeps its own key. Refusals point
  // to the line at fault: 12 for the first line appended after the eleven base lines, 7 (the
  // [Peer] header) for a missing peer key, 1 (the [Interface] header) for missing DNS, and 0 when
  // there is no peer at all.
  return {
      {"the usual file", kBase, base},
      {"CRLF, comments, any case, repeated list keys, no prefixes",
       "# exported by a provider\n" + crlf, base},
      {"several DNS servers over two lines",
       withLine(4, "DNS = 10.0.0.1, 10.0.0.3\ndns = 9.9.9.9,149.112.112.112"),
       Accepted{"10.0.0.2/32", "fd00::2/128", "vpn.example.net:51820",
                {"10.0.0.1", "10.0.0.3", "9.9.9.9", "149.112.112.112"}, 1380, 30}},
      {"MTU and keepalive left out take the defaults", replaced(withLine(11, ""), "MTU = 1380", ""),
       Accepted{"10.0.0.2/32", "fd00::2/128", "vpn.example.net:51820", {"10.0.0.1"}, kImportDefaultMtu,
                kImportDefaultKeepalive}},
      {"IPv4 endpoint, routes in reverse order",
       replaced(withLine(10, "AllowedIPs = ::/0,0.0.0.0/0"), "vpn.example.net", "192.0.2.10"),
       Accepted{"10.0.0.2/32", "fd00::2/128", "192.0.2.10:51820", {"10.0.0.1"}, 1380, 30}},

      {"a second peer", withAppended("[Peer]\nPublicKey = " + std::string(kServerKey) + "\n"), std::nullopt, 12,
       "second [Peer]"},
      {"a preshared key", withAppended("PresharedKey = " + std::string(kServerKey) + "\n"), std::nullopt, 12,
       "PresharedKey cannot be carried"},
      {"split routes", withLine(10, "AllowedIPs = 0.0.0.0/1, 128.0.0.0/1, ::/0"), std::nullopt, 10,
       "0.0.0.0/1: only all traffic"},
      {"IPv4 routes only", withLine(10, "AllowedIPs = 0.0.0.0/0"), std::nullopt, 10, "both 0.0.0.0/0 and ::/0"},
      {"IPv4-only addresses", withLine(3, "Address = 10.0.0.2/32"), std::nullopt, 3, "IPv4-only"},
      {"IPv6-only addresses", withLine(3, "Address = fd00::2/128"), std::nullopt, 3, "IPv6-only"},
      {"a subnet address", withLine(3, "Address = 10.0.0.2/24, fd00::2/128"), std::nullopt, 3, "/32"},
      {"two IPv4 addresses", withLine(3, "Address = 10.0.0.2, 10.0.0.3, fd00::2"), std::nullopt, 3,
       "second IPv4"},
      {"not an address", withLine(3, "Address = 10.0.0.256/32, fd00::2/128"), std::nullopt, 3,
       "not an IPv4 or IPv6 address"},
      {"a DNS search domain", withLine(4, "DNS = 10.0.0.1, corp.example"), std::nullopt, 4, "search domains"},
      {"an IPv6 DNS server", withLine(4, "DNS = fd00::1"), std::nullopt, 4, "IPv6"},
      {"five DNS servers", withLine(4, "DNS = 1.1.1.1, 1.0.0.1, 8.8.8.8, 8.8.4.4, 9.9.9.9"), std::nullopt, 4,
       "more than 4"},
      {"no DNS", withLine(4, ""), std::nullopt, 1, "no DNS"},
      {"a routing table", withLine(5, "Table = off"), std::nullopt, 5, "Table cannot be carried"},
      {"a script key", withLine(5, "PostUp = iptables -A FORWARD"), std::nullopt, 5, "PostUp cannot be carried"},
      {"a listen port", withLine(5, "ListenPort = 51820"), std::nullopt, 5, "ListenPort cannot be carried"},
      {"no private key: the device keeps its own", withLine(2, ""), base},
      {"no endpoint", withLine(9, ""), std::nullopt, 7, "no Endpoint"},
      {"no public key", withLine(8, ""), std::nullopt, 7, "no PublicKey"},
      {"no peer", kBase.substr(0, kBase.find("[Peer]")), std::nullopt, 0, "no [Peer]"},
      {"an IPv6 endpoint", withLine(9, "Endpoint = [2001:db8::1]:51820"), std::nullopt, 9, "IPv6"},
      {"a host the payload refuses", withLine(9, "Endpoint = vpn_1.example:51820"), std::nullopt, 9,
       "HOST:PORT"},
      {"port 0", withLine(9, "Endpoint = vpn.example.net:0"), std::nullopt, 9, "HOST:PORT"},
      {"a server key that is not Base64", withLine(8, "PublicKey = not-a-key"), std::nullopt, 8,
       "not a WireGuard key"},
      {"MTU too large", withLine(5, "MTU = 1500"), std::nullopt, 5, "1280 to 1420"},
      {"MTU not a number", withLine(5, "MTU = auto"), std::nullopt, 5, "not a whole number"},
      {"keepalive off", withLine(11, "PersistentKeepalive = 0"), std::nullopt, 11, "15 to 120"},
      {"a key before any section", "MTU = 1380\n" + kBase, std::nullopt, 1, "outside a section"},
      {"an unknown key", withLine(5, "Mtu2 = 1"), std::nullopt, 5, "unknown key Mtu2"},
      {"a key given twice", withLine(5, "privatekey = " + std::string(kPrivateKey)), std::nullopt, 5,
       "given twice (first on line 2)"},
      {"a line without '='", withLine(5, "MTU 1380"), std::nullopt, 5, "Key = Value"},
      {"an unknown section", withLine(6, "[Peers]"), std::nullopt, 6, "unknown section"},
      {"a private key that is not Base64", withLine(2, "PrivateKey = ERERERERERERERER"), std::nullopt, 2,
       "PrivateKey is not a WireGuard key"},
  };
}

TEST(WireGuardConfigImport, TableOfFiles) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.title);
    // The name "home" becomes the payload's endpoint ID, as checked below.
    const auto imported = importWireGuardConfiguration(c.text, "home");
    if (c.accepted) {
      // On an unexpected refusal, the streamed error shows where and why it happened.
      ASSERT_TRUE(imported) << "line " << imported.error().line << ": " << imported.error().message;
      const TunnelPayload& p = imported->payload;
      EXPECT_EQ(p.endpointID, "home");
      EXPECT_EQ(p.serverPublicKey, kServerKey);
      EXPECT_EQ(p.address, c.accepted->address);
      EXPECT_EQ(p.ipv6Address, c.accepted->ipv6Address);
      EXPECT_EQ(p.endpoint, c.accepted->endpoint);
      EXPECT_EQ(p.dns, c.accepted->dns);
      EXPECT_EQ(p.mtu, c.accepted->mtu);
      EXPECT_EQ(p.keepalive, c.accepted->keepalive);
      // What is saved is what every reader of payloads accepts.
      EXPECT_TRUE(TunnelPayload::decode(p.encode()));
    } else {
      ASSERT_FALSE(imported);
      EXPECT_EQ(imported.error().line, c.line) << imported.error().message;
      EXPECT_NE(imported.error().message.find(c.messagePart), std::string::npos) << imported.error().message;
      // A refusal must not contain the first twelve characters of the private key text, even when
      // the key's own line is the one at fault.
      EXPECT_EQ(imported.error().message.find(std::string(kPrivateKey).substr(0, 12)), std::string::npos);
    }
  }
}

TEST(WireGuardConfigImport, PrivateKeyIsKeptClampedOrLeftOutAndNameBecomesTheIdentifier) {
  const auto imported = importWireGuardConfiguration(kBase, "de-fra-1");
  ASSERT_TRUE(imported);
  // By the comment on kPrivateKey every input byte is 0x11. The expected 0x10 and 0x51 are that
  // byte with X25519 clamping applied: the first byte loses its low three bits, and the last loses
  // its top bit and gains bit 6.
  ASSERT_EQ(imported->privateKey.size(), 32u);
  EXPECT_EQ(imported->privateKey.data()[0], std::byte{0x10});
  EXPECT_EQ(imported->privateKey.data()[31], std::byte{0x51});
  EXPECT_EQ(imported->payload.endpointID, "de-fra-1");
  // Dropping the PrivateKey line still imports, with an empty key.
  const auto withoutKey = importWireGuardConfiguration(withLine(2, ""), "home");
  ASSERT_TRUE(withoutKey);
  EXPECT_TRUE(withoutKey->privateKey.empty());

  for (const char* name : {"a", "Home", "-home", "home office"}) {
    const auto refused = importWireGuardConfiguration(kBase, name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().line, 0);
    EXPECT_NE(refused.error().message.find("cannot identify the tunnel"), std::string::npos);
  }
}

}  // namespace
}  // namespace kelvo
