// Fixed-size byte buffers for key material.
//
// SecureBytes<N> behaves like std::array<uint8_t, N> but wipes itself when
// destroyed, moved from or assigned over, so a key never lingers in freed
// memory. Comparisons run in constant time. Key32 is the 32-byte form used
// for every symmetric key, private key and chaining key of the engine.
// Public values (public keys, hashes) use the plain Bytes32 alias.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/crypto/constant_time.h"

namespace kelvo::wg {

template <std::size_t N>
class SecureBytes {
 public:
  static constexpr std::size_t kSize = N;

  SecureBytes() { bytes_.fill(0); }
  explicit SecureBytes(std::span<const std::uint8_t, N> source) { assign(source); }
  SecureBytes(const SecureBytes& other) : bytes_(other.bytes_) {}
  SecureBytes(SecureBytes&& other) noexcept : bytes_(other.bytes_) { other.clear(); }
  SecureBytes& operator=(const SecureBytes& other) {
    bytes_ = other.bytes_;
    return *this;
  }
  SecureBytes& operator=(SecureBytes&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      other.clear();
    }
    return *this;
  }
  ~SecureBytes() { clear(); }

  void assign(std::span<const std::uint8_t, N> source) {
    for (std::size_t i = 0; i < N; ++i) bytes_[i] = source[i];
  }
  void clear() { secure_zero(bytes_.data(), N); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return N; }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }

  std::span<std::uint8_t, N> span() { return std::span<std::uint8_t, N>(bytes_); }
  std::span<const std::uint8_t, N> span() const { return std::span<const std::uint8_t, N>(bytes_); }

  bool is_zero() const { return is_zero_ct(bytes_); }
  friend bool operator==(const SecureBytes& a, const SecureBytes& b) { return equal_ct(a.bytes_, b.bytes_); }

 private:
  std::array<std::uint8_t, N> bytes_;
};

using Key32 = SecureBytes<32>;
using Bytes32 = std::array<std::uint8_t, 32>;
using Bytes16 = std::array<std::uint8_t, 16>;

}  // namespace kelvo::wg
