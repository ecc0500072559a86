#include "engine/protocol/local_identity.h"

#include "engine/crypto/x25519.h"

namespace kelvo::wg {

LocalIdentity::LocalIdentity(const Key32& private_key) : private_key_(private_key) {
  if (private_key_.is_zero()) return;
  // Stored clamped so that what the configuration reports back is the key
  // actually in use.
  x25519_clamp(private_key_);
  public_key_ = x25519_public_key(private_key_);
  has_key_ = true;
}

}  // namespace kelvo::wg
