/*
 * Manages the lifetime of a secret heap buffer. Every path that drops the buffer, whether
 * destruction or move-assignment, first zeroes it through secureZero. Moves leave the source empty
 * with size 0.
 */
#include "platform/keychain/secret_bytes.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kelvo::keychain {

void secureZero(std::span<std::byte> bytes) noexcept {
  if (!bytes.empty()) {
    explicit_bzero(bytes.data(), bytes.size());
  }
}

// A size of 0 allocates nothing, so data() is null and span() is empty.
SecretBytes::SecretBytes(std::size_t size)
    : data_(size == 0 ? nullptr : std::make_unique<std::byte[]>(size)), size_(size) {}

SecretBytes::SecretBytes(std::span<const std::byte> bytes) : SecretBytes(bytes.size()) {
  std::copy(bytes.begin(), bytes.end(), data_.get());
}

SecretBytes SecretBytes::fromText(std::string_view text) {
  return SecretBytes(std::as_bytes(std::span(text.data(), text.size())));
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    // The old contents are zeroed before this object takes over other's buffer. The self-check
    // stops a self-move from wiping the only copy.
    wipe();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

void SecretBytes::wipe() noexcept {
  secureZero(span());
  data_.reset();
  size_ = 0;
}

bool operator==(const SecretBytes& a, const SecretBytes& b) {
  return a.size_ == b.size_ && std::equal(a.data(), a.data() + a.size_, b.data());
}

}  // namespace kelvo::keychain
