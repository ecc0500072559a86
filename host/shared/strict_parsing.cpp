/*
 * Strict validators for address text, Base64 keys and decimal numbers: each returns false or
 * nothing for any input it does not fully accept. Address checks copy the view into a
 * NUL-terminated string for inet_pton. Key decoding goes through libsodium. parseUInt16 strips one
 * optional sign and passes the digits to parseDecimalDigits.
 */
#include "host/shared/strict_parsing.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include <sodium.h>

namespace kelvo {
namespace {

// Longer than any textual address inet_pton accepts.
constexpr std::size_t kMaxAddressText = INET6_ADDRSTRLEN + 8;

bool parsesAs(int family, std::string_view text, void* out) {
  if (text.empty() || text.size() > kMaxAddressText || text.find('\0') != std::string_view::npos) {
    return false;
  }
  const std::string terminated(text);
  return inet_pton(family, terminated.c_str(), out) == 1;
}

}  // namespace

bool isIPv4Address(std::string_view text) {
  in_addr address{};
  return parsesAs(AF_INET, text, &address);
}

bool isIPv6Address(std::string_view text) {
  in6_addr address{};
  return parsesAs(AF_INET6, text, &address);
}

std::optional<std::array<std::byte, 32>> decodeBase64Key(std::string_view text) {
  constexpr std::size_t kKeyBytes = 32;
  constexpr std::size_t kEncodedKeyLength = 44;
  if (text.size() != kEncodedKeyLength || sodium_init() < 0) {
    return std::nullopt;
  }
  // The buffer is one byte longer than the key, leaving room for the 33 bytes that 44 unpadded
  // characters carry, so such input decodes and then fails the length check.
  std::array<std::byte, kKeyBytes + 1> decoded{};
  std::size_t length = 0;
  const char* end = nullptr;
  const int result = sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), text.data(),
                                       text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL);
  if (result != 0 || end != text.data() + text.size() || length != kKeyBytes) {
    return std::nullopt;
  }
  std::array<std::byte, kKeyBytes> key{};
  std::copy_n(decoded.begin(), kKeyBytes, key.begin());
  sodium_memzero(decoded.data(), decoded.size());
  return key;
}

std::optional<std::uint64_t> parseDecimalDigits(std::string_view text, std::uint64_t max) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflowing 64 bits is reported as an error by from_chars. Within range, "70000" with max
  // 65535 still fails on the value test.
  if (error != std::errc() || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::uint16_t> parseUInt16(std::string_view text) {
  bool negative = false;
  // Only one sign is stripped: "-0" and "-00" read as 0, "-1" fails below, and a lone "+" leaves
  // an empty text that parseDecimalDigits refuses.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const auto value = parseDecimalDigits(text, UINT16_MAX);
  if (!value || (negative && *value != 0)) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(*value);
}

}  // namespace kelvo
