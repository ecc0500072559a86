/*
 * Wraps OpenSSL's X25519 to clamp and generate private keys, derive public keys and compute shared
 * secrets. Each call builds short-lived EVP_PKEY objects from the raw 32-byte keys, and unique_ptr
 * deleters free them, so nothing is kept between calls.
 */
#include "engine/crypto/x25519.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <memory>

#include "engine/crypto/random.h"

namespace kelvo::wg {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

Pkey private_pkey(const Key32& key) {
  return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, key.data(), key.size()));
}

}  // namespace

// Clears the low three bits of the first byte and the top bit of the last, then sets bit 6 of the
// last; clamping twice gives the same key.
void x25519_clamp(Key32& key) {
  key[0] &= 248;
  key[31] &= 127;
  key[31] |= 64;
}

Key32 x25519_generate_private() {
  Key32 key;
  secure_random(key.span());
  x25519_clamp(key);
  return key;
}

Bytes32 x25519_public_key(const Key32& private_key) {
  Bytes32 out{};
  Pkey pkey = private_pkey(private_key);
  std::size_t len = out.size();
  // A key that will not load, or a public key read back at other than 32 bytes, aborts the
  // process; callers get no error value.
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), out.data(), &len) != 1 || len != out.size()) std::abort();
  return out;
}

bool x25519_shared(const Key32& private_key, std::span<const std::uint8_t, 32> public_key, Key32& shared) {
  shared.clear();
  Pkey mine = private_pkey(private_key);
  Pkey theirs(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, public_key.data(), public_key.size()));
  if (!mine || !theirs) return false;
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, mine.get(), nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), theirs.get()) != 1) {
    return false;
  }
  std::size_t len = shared.size();
  // A short or failed derivation and an all-zero secret are handled alike: shared is wiped so no
  // partial output survives.
  if (EVP_PKEY_derive(ctx.get(), shared.data(), &len) != 1 || len != shared.size() || shared.is_zero()) {
    shared.clear();
    return false;
  }
  return true;
}

}  // namespace kelvo::wg
