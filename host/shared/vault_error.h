#pragma once

#include <optional>

#include "platform/keychain/keychain_status.h"

namespace kelvo {

// The vault's error: a failed keychain call with its status, or no usable
// payload (not a byte string, a private key of the wrong length, or an
// operation the caller refuses in its current state).
class VaultError {
 public:
  enum class Kind { status, unavailable };

  static VaultError status(keychain::OSStatus code) { return VaultError(Kind::status, code); }
  static VaultError unavailable() { return VaultError(Kind::unavailable, 0); }

  Kind kind() const { return kind_; }
  // The keychain status of a status error, else nothing.
  std::optional<keychain::OSStatus> statusCode() const {
    return kind_ == Kind::status ? std::optional(code_) : std::nullopt;
  }

  friend bool operator==(const VaultError&, const VaultError&) = default;

 private:
  VaultError(Kind kind, keychain::OSStatus code) : kind_(kind), code_(code) {}

  Kind kind_;
  keychain::OSStatus code_;
};

}  // namespace kelvo
