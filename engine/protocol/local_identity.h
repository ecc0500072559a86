// The device's own static key pair. An identity without a key (the
// configuration has not set one, or removed it) refuses every handshake.
#pragma once

#include "engine/crypto/secure_bytes.h"

namespace kelvo::wg {

class LocalIdentity {
 public:
  LocalIdentity() = default;
  // An all-zero key yields an identity without a key.
  explicit LocalIdentity(const Key32& private_key);

  bool has_key() const { return has_key_; }
  const Key32& private_key() const { return private_key_; }
  const Bytes32& public_key() const { return public_key_; }

 private:
  Key32 private_key_;
  Bytes32 public_key_{};
  bool has_key_ = false;
};

}  // namespace kelvo::wg
