// Hex helpers for known-answer tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/crypto/secure_bytes.h"

namespace kelvo::wg::test {

// Reads two digits at a time, so "abc" gives {0xab} and an odd trailing digit is ignored;
// std::stoi throws if a pair starts with no hex digit.
inline std::vector<std::uint8_t> unhex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Writes the high nibble first in lower case, so 0x5a becomes "5a", which matches the lower-case
// expected strings.
inline std::string hex(std::span<const std::uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

inline Key32 key_from_hex(const std::string& h) {
  auto bytes = unhex(h);
  Key32 key;
  // The fixed-extent span reads 32 bytes, so callers pass exactly 64 hex digits.
  key.assign(std::span<const std::uint8_t, 32>(bytes.data(), 32));
  return key;
}

inline std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace kelvo::wg::test
