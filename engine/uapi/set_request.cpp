/*
 * Parses a set request into a SetRequest line by line, stopping at the first empty line or the end
 * of the text. A Parser keeps the result and the key of the current line. Lines before the first
 * public_key set device fields, and every later line applies to the peer that the last public_key
 * started. The first bad line discards everything parsed so far and returns an error code with a
 * message naming the key and line. Secret keys are stored in Key32, and their temporary copy is
 * wiped.
 */
#include "engine/uapi/set_request.h"

#include <cerrno>
#include <limits>

#include "engine/crypto/constant_time.h"

namespace kelvo::wg {
namespace {

constexpr std::size_t kKeyHexSize = 64;

int hex_value(char c) {
  // Only lowercase digits are accepted, so a key written with 'A' to 'F' is rejected.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

template <typename Int>
std::optional<Int> parse_decimal(std::string_view text) {
  // At most 10 digits keep the value below 10^10, so the uint64 arithmetic cannot overflow. The
  // range check then bounds it to Int: "65536" is rejected for uint16.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > std::numeric_limits<Int>::max()) return std::nullopt;
  return static_cast<Int>(value);
}

std::optional<Key32> parse_secret_key(std::string_view text) {
  auto bytes = parse_hex_key(text);
  if (!bytes) return std::nullopt;
  Key32 key(*bytes);
  secure_zero(bytes->data(), bytes->size());
  return key;
}

class Parser {
 public:
  SetParseResult run(std::string_view text) {
    std::size_t line_number = 0;
    while (!text.empty()) {
      const auto newline = text.find('\n');
      const std::string_view line = text.substr(0, newline);
      text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
      ++line_number;
      // An empty line ends the request, and anything after it is ignored.
      if (line.empty()) break;
      // A leading "set=1" line is skipped, but only as the first line.
      if (line_number == 1 && line == "set=1") continue;
      const auto eq = line.find('=');
      if (eq == std::string_view::npos) return fail(-EPROTO, line_number, "line without '='");
      key_ = line.substr(0, eq);
      const std::string_view value = line.substr(eq + 1);
      const int error = peers().empty() ? device_key(value) : peer_key(value);
      if (error != 0) {
        return fail(error, line_number, error == -EPROTO ? "unexpected key" : "invalid value for key");
      }
    }
    return std::move(result_);
  }

 private:
  std::vector<PeerConfig>& peers() { return result_.request.peers; }

  SetParseResult fail(int error, std::size_t line, const char* what) {
    SetParseResult failed;
    failed.error = error;
    // The key is cut to 40 characters in the message.
    failed.message = std::string(what) + " '" + std::string(key_.substr(0, 40)) + "' on line " + std::to_string(line);
    return failed;
  }

  static int flag(std::string_view value, bool& out) {
    // Only "true" is accepted: "false" is rejected with -EINVAL rather than ignored.
    if (value != "true") return -EINVAL;
    out = true;
    return 0;
  }

  template <typename T>
  static int store(std::optional<T> parsed, std::optional<T>& out) {
    if (!parsed) return -EINVAL;
    out = std::move(parsed);
    return 0;
  }

  int start_peer(std::string_view value) {
    auto key = parse_hex_key(value);
    if (!key) return -EINVAL;
    peers().emplace_back().public_key = *key;
    return 0;
  }

  int device_key(std::string_view value) {
    SetRequest& r = result_.request;
    if (key_ == "private_key") return store(parse_secret_key(value), r.private_key);
    if (key_ == "listen_port") return store(parse_decimal<std::uint16_t>(value), r.listen_port);
    if (key_ == "fwmark") return store(parse_decimal<std::uint32_t>(value), r.fwmark);
    if (key_ == "replace_peers") return flag(value, r.replace_peers);
    if (key_ == "public_key") return start_peer(value);
    return -EPROTO;
  }

  int peer_key(std::string_view value) {
    PeerConfig& p = peers().back();
    if (key_ == "public_key") return start_peer(value);
    if (key_ == "remove") return flag(value, p.remove);
    if (key_ == "update_only") return flag(value, p.update_only);
    if (key_ == "preshared_key") return store(parse_secret_key(value), p.preshared_key);
    if (key_ == "endpoint") return store(Endpoint::parse(value), p.endpoint);
    if (key_ == "persistent_keepalive_interval") {
      return store(parse_decimal<std::uint16_t>(value), p.persistent_keepalive_interval);
    }
    if (key_ == "replace_allowed_ips") {
      // Lines apply in order, so prefixes listed before this line are
      // replaced as well.
      const int error = flag(value, p.replace_allowed_ips);
      // Lines apply in order: allowed_ip A, then replace_allowed_ips=true, then allowed_ip B
      // leaves only B.
      if (error == 0) p.allowed_ips.clear();
      return error;
    }
    if (key_ == "allowed_ip") {
      const auto prefix = IpPrefix::parse(value);
      if (!prefix) return -EINVAL;
      p.allowed_ips.push_back(prefix->masked());
      return 0;
    }
    if (key_ == "protocol_version") return value == "1" ? 0 : -EINVAL;
    return -EPROTO;
  }

  SetParseResult result_;
  // Views into the text being parsed, so it is only valid during run.
  std::string_view key_;
};

}  // namespace

std::optional<Bytes32> parse_hex_key(std::string_view text) {
  if (text.size() != kKeyHexSize) return std::nullopt;
  Bytes32 out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = hex_value(text[2 * i]);
    const int lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For example, "a5" gives hi 10 and lo 5, so 10 << 4 | 5 = 165.
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High nibble first, then low: 165 becomes "a5".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// A new Parser on each call, so no state carries over from one request to the next.
SetParseResult parse_set_request(std::string_view text) { return Parser().run(text); }

}  // namespace kelvo::wg
