// X25519 Diffie-Hellman (RFC 7748) over OpenSSL.
//
// Private keys are stored clamped, the form `wg genkey` prints. A shared
// secret that comes out all zeros (the peer sent a low-order point) is an
// error: callers must treat the handshake as failed.
#pragma once

#include <cstdint>
#include <span>

#include "engine/crypto/secure_bytes.h"

namespace kelvo::wg {

constexpr std::size_t kX25519KeySize = 32;

// Clears and sets the bits RFC 7748 fixes for a scalar.
void x25519_clamp(Key32& private_key);

// A fresh random private key, clamped.
Key32 x25519_generate_private();

// The public key of a private key.
Bytes32 x25519_public_key(const Key32& private_key);

// shared = DH(private_key, public_key). Returns false, leaving `shared`
// zeroed, when the result is all zeros or the library refuses the input.
bool x25519_shared(const Key32& private_key, std::span<const std::uint8_t, 32> public_key, Key32& shared);

}  // namespace kelvo::wg
