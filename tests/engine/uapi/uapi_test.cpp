/*
 * Checks the uapi text protocol in both directions. parse_set_request turns set lines into a
 * SetRequest made of device fields and per-peer PeerConfig operations. format_get_reply writes a
 * DeviceStatus back as get lines that end with an errno line. The tests pin the order of keys, the
 * masking of prefixes, the handling of zero keys, the errno chosen for each kind of fault, and
 * that a failed parse returns no operations.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "engine/uapi/get_reply.h"
#include "engine/uapi/set_request.h"

namespace kelvo::wg {
namespace {

// Three distinct keys in the 64-digit lowercase hex form the parser accepts; they matter only as
// distinct opaque inputs.
const std::string kKeyA = "e84b5a6d2717c1003a13b431570353dbaca9146cf150c5f8575680feba52027a";
const std::string kKeyB = "b85996fecc9c7f1fc6d2572a76eda11d59bcd20be8e543b15ce4bd85a8e75a33";
const std::string kKeyC = "58402e695ba1772b1cc9309755f043251ea77fdcf10fbe63989ceb7e19321376";
const std::string kZero(64, '0');

TEST(SetRequest, ParsesEveryKeyIntoStructuredOperations) {
  // Covers each set key. Each public_key line opens a new peer, and the peer keys after it attach
  // to that peer. The trailing sentence comes after the empty line and must not make the parse
  // fail.
  const std::string text =
      "set=1\n"
      "private_key=" + kKeyA + "\n"
      "listen_port=51820\n"
      "fwmark=0\n"
      "replace_peers=true\n"
      "public_key=" + kKeyB + "\n"
      "preshared_key=" + kKeyC + "\n"
      "endpoint=[2001:db8::1]:4000\n"
      "persistent_keepalive_interval=25\n"
      "replace_allowed_ips=true\n"
      "allowed_ip=10.1.2.3/24\n"
      "allowed_ip=fd00::7/64\n"
      "protocol_version=1\n"
      "public_key=" + kKeyC + "\n"
      "update_only=true\n"
      "endpoint=192.0.2.9:51820\n"
      "public_key=" + kKeyA + "\n"
      "remove=true\n"
      "\n"
      "anything after the empty line is not part of the request\n";
  const SetParseResult result = parse_set_request(text);
  ASSERT_TRUE(result.ok()) << result.message;
  const SetRequest& r = result.request;
  ASSERT_TRUE(r.private_key);
  EXPECT_EQ(to_hex(r.private_key->span()), kKeyA);
  EXPECT_EQ(r.listen_port, 51820);
  EXPECT_EQ(r.fwmark, 0u);
  EXPECT_TRUE(r.replace_peers);
  ASSERT_EQ(r.peers.size(), 3u);

  const PeerConfig& b = r.peers[0];
  EXPECT_EQ(to_hex(b.public_key), kKeyB);
  EXPECT_EQ(to_hex(b.preshared_key->span()), kKeyC);
  EXPECT_EQ(b.endpoint->to_string(), "[2001:db8::1]:4000");
  EXPECT_EQ(b.persistent_keepalive_interval, 25);
  EXPECT_TRUE(b.replace_allowed_ips);
  EXPECT_FALSE(b.remove || b.update_only);
  ASSERT_EQ(b.allowed_ips.size(), 2u);
  EXPECT_EQ(b.allowed_ips[0].to_string(), "10.1.2.0/24");
  EXPECT_EQ(b.allowed_ips[1].to_string(), "fd00::/64");

  // The second peer only sets update_only and endpoint, so the fields it never named, such as
  // preshared_key, stay empty optionals.
  EXPECT_TRUE(r.peers[1].update_only);
  EXPECT_EQ(r.peers[1].endpoint->to_string(), "192.0.2.9:51820");
  EXPECT_FALSE(r.peers[1].preshared_key);
  EXPECT_TRUE(r.peers[2].remove);
}

// An all-zero private or preshared key is accepted and reports is_zero. Empty input and a bare set
// line followed by a blank line both parse as valid requests that set nothing.
TEST(SetRequest, ZeroKeysMeanRemovalAndAnEmptyRequestIsValid) {
  const auto result = parse_set_request("private_key=" + kZero + "\npublic_key=" + kKeyB + "\npreshared_key=" + kZero + "\n");
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.request.private_key->is_zero());
  EXPECT_TRUE(result.request.peers[0].preshared_key->is_zero());

  const auto empty = parse_set_request("");
  EXPECT_TRUE(empty.ok());
  EXPECT_FALSE(empty.request.private_key || empty.request.listen_port);
  EXPECT_TRUE(parse_set_request("set=1\n\n").ok());
}

// Lines apply in order: a replace drops prefixes listed before it too.
TEST(SetRequest, ReplaceAllowedIpsAppliesInLineOrder) {
  const auto result = parse_set_request("public_key=" + kKeyB +
                                        "\nallowed_ip=10.0.0.0/8\nreplace_allowed_ips=true\nallowed_ip=10.1.0.0/16\n");
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.request.peers[0].replace_allowed_ips);
  EXPECT_EQ(result.request.peers[0].allowed_ips, std::vector<IpPrefix>{*IpPrefix::parse("10.1.0.0/16")});
}

TEST(SetRequest, EachFaultMapsToItsErrnoAndNothingIsReturned) {
  const std::string peer = "public_key=" + kKeyB + "\n";
  struct Case {
    std::string text;
    int error;
  };
  // Malformed lines, unknown or misplaced keys, get lines and a repeated set line give -EPROTO. A
  // known key with a bad value gives -EINVAL, including wrong key length, uppercase hex, a leading
  // space, an out-of-range number, a hostname endpoint, an unbracketed IPv6 endpoint and a
  // trailing carriage return.
  const Case cases[] = {
      {"listen_port\n", -EPROTO},
      {"no equals sign at all\n", -EPROTO},
      {"bogus_key=1\n", -EPROTO},
      {"=1\n", -EPROTO},
      {"get=1\n", -EPROTO},
      {"allowed_ip=10.0.0.0/8\n", -EPROTO},  // peer key before any public_key
      {peer + "listen_port=1\n", -EPROTO},     // device key inside a peer
      {peer + "last_handshake_time_sec=0\n", -EPROTO},
      {"set=1\nset=1\n", -EPROTO},
      {"private_key=" + kKeyA.substr(1) + "\n", -EINVAL},
      {"private_key=" + kKeyA + "0\n", -EINVAL},
      {"private_key=E841A32A5899172496C1C7E76A6338425D49CA728F6D6795826F190EEA746CE1\n", -EINVAL},
      {"private_key=\n", -EINVAL},
      {"listen_port=65536\n", -EINVAL},
      {"listen_port=-1\n", -EINVAL},
      {"listen_port=12a\n", -EINVAL},
      {"listen_port= 1\n", -EINVAL},
      {"fwmark=4294967296\n", -EINVAL},
      {"replace_peers=false\n", -EINVAL},
      {"public_key=xyz\n", -EINVAL},
      {peer + "remove=1\n", -EINVAL},
      {peer + "update_only=yes\n", -EINVAL},
      {peer + "replace_allowed_ips=\n", -EINVAL},
      {peer + "endpoint=vpn.example.com:51820\n", -EINVAL},
      {peer + "endpoint=192.0.2.1\n", -EINVAL},
      {peer + "endpoint=192.0.2.1:0\n", -EINVAL},
      {peer + "endpoint=192.0.2.1:65536\n", -EINVAL},
      {peer + "endpoint=2001:db8::1:51820\n", -EINVAL},
      {peer + "endpoint=[192.0.2.1]:51820\n", -EINVAL},
      {peer + "allowed_ip=10.0.0.0/33\n", -EINVAL},
      {peer + "allowed_ip=fd00::/129\n", -EINVAL},
      {peer + "allowed_ip=10.0.0.0/8\r\n", -EINVAL},
      {peer + "persistent_keepalive_interval=65536\n", -EINVAL},
      {peer + "protocol_version=2\n", -EINVAL},
  };
  for (const Case& c : cases) {
    // A valid listen_port line comes first in every case, so these checks show that lines parsed
    // before the failing one are discarded too.
    const auto result = parse_set_request("listen_port=1\n" + c.text);
    EXPECT_EQ(result.error, c.error) << c.text;
    EXPECT_FALSE(result.request.listen_port) << "a failed parse returns no operations: " << c.text;
    EXPECT_TRUE(result.request.peers.empty()) << c.text;
  }
}

TEST(SetRequest, ErrorMessagesNeverEchoKeyMaterial) {
  // The key followed by X is 65 characters and fails. The message must name the field but must not
  // contain even the first 16 hex digits of the key.
  const auto result = parse_set_request("private_key=" + kKeyA + "X\n");
  EXPECT_EQ(result.error, -EINVAL);
  EXPECT_NE(result.message.find("private_key"), std::string::npos);
  EXPECT_EQ(result.message.find(kKeyA.substr(0, 16)), std::string::npos);
}

// The expected text lists the device fields, then each peer's fields in a fixed order ending with
// protocol_version=1, then errno=0 and a blank line.
TEST(GetReply, FormatsDeviceThenPeersThenErrno) {
  DeviceStatus status;
  status.private_key = Key32(*parse_hex_key(kKeyA));
  status.listen_port = 51820;
  status.fwmark = 7;
  PeerStatus& b = status.peers.emplace_back();
  b.public_key = *parse_hex_key(kKeyB);
  b.preshared_key = Key32(*parse_hex_key(kKeyC));
  b.endpoint = Endpoint::parse("[2001:db8::1]:4000");
  b.last_handshake_time_sec = 1700000000;
  b.last_handshake_time_nsec = 123;
  b.tx_bytes = 1024;
  b.rx_bytes = 2048;
  b.persistent_keepalive_interval = 25;
  b.allowed_ips = {*IpPrefix::parse("10.0.0.0/8"), *IpPrefix::parse("fd00::/64")};
  PeerStatus& c = status.peers.emplace_back();
  // A peer with only a public key still gets zeroed handshake and byte counters, a zero keepalive
  // and a protocol_version line, but no preshared_key, endpoint or allowed_ip lines.
  c.public_key = *parse_hex_key(kKeyC);

  EXPECT_EQ(format_get_reply(status),
            "private_key=" + kKeyA + "\n"
            "listen_port=51820\n"
            "fwmark=7\n"
            "public_key=" + kKeyB + "\n"
            "preshared_key=" + kKeyC + "\n"
            "endpoint=[2001:db8::1]:4000\n"
            "last_handshake_time_sec=1700000000\n"
            "last_handshake_time_nsec=123\n"
            "tx_bytes=1024\n"
            "rx_bytes=2048\n"
            "persistent_keepalive_interval=25\n"
            "allowed_ip=10.0.0.0/8\n"
            "allowed_ip=fd00::/64\n"
            "protocol_version=1\n"
            "public_key=" + kKeyC + "\n"
            "last_handshake_time_sec=0\n"
            "last_handshake_time_nsec=0\n"
            "tx_bytes=0\n"
            "rx_bytes=0\n"
            "persistent_keepalive_interval=0\n"
            "protocol_version=1\n"
            "errno=0\n\n");

  // An empty status formats to just the terminator, and an error reply prints the negative errno
  // as a positive number.
  EXPECT_EQ(format_get_reply(DeviceStatus{}), "errno=0\n\n");
  EXPECT_EQ(format_errno_reply(-EPROTO), "errno=71\n\n");
}

}  // namespace
}  // namespace kelvo::wg
