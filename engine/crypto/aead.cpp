/*
 * Implements ChaCha20-Poly1305 sealing and opening on OpenSSL's EVP interface. The cipher is
 * fetched once per process; each thread lazily gets one encrypting and one decrypting context, and
 * every call only reloads key and nonce, feeds the associated data, runs the payload through in
 * one update and finishes with the tag. The counter forms differ from the nonce forms only in
 * building the 12-byte nonce from the counter first. Failures while sealing or opening return
 * false; only a missing cipher or a failed context set-up aborts.
 */
#include "engine/crypto/aead.h"

#include <openssl/evp.h>

#include <array>
#include <climits>
#include <cstdlib>

namespace kelvo::wg {
namespace {

const EVP_CIPHER* chacha20_poly1305() {
  // Fetched on first use and never freed; without the cipher nothing here can work, so its absence
  // aborts.
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
  if (cipher == nullptr) std::abort();
  return cipher;
}

// One context per thread and direction, set up for the cipher once; each
// call only loads key and nonce. Freeing a context wipes its key state.
class ThreadCipher {
 public:
  explicit ThreadCipher(int encrypt) : ctx_(EVP_CIPHER_CTX_new()) {
    // The cipher and direction are fixed here with no key or IV, leaving load to supply those on
    // each call.
    if (ctx_ == nullptr || EVP_CipherInit_ex(ctx_, chacha20_poly1305(), nullptr, nullptr, nullptr, encrypt) != 1) {
      std::abort();
    }
  }
  ~ThreadCipher() { EVP_CIPHER_CTX_free(ctx_); }
  ThreadCipher(const ThreadCipher&) = delete;
  ThreadCipher& operator=(const ThreadCipher&) = delete;
  EVP_CIPHER_CTX* get() { return ctx_; }

 private:
  EVP_CIPHER_CTX* ctx_;
};

EVP_CIPHER_CTX* seal_context() {
  // thread_local gives each thread its own context, created on that thread's first seal and freed
  // when the thread exits.
  thread_local ThreadCipher cipher(1);
  return cipher.get();
}

EVP_CIPHER_CTX* open_context() {
  thread_local ThreadCipher cipher(0);
  return cipher.get();
}

using Nonce = std::array<std::uint8_t, kAeadNonceSize>;

Nonce counter_nonce(std::uint64_t counter) {
  Nonce nonce{};
  // Bytes 0 to 3 stay zero and bytes 4 to 11 hold the counter low byte first: counter 0x0102 gives
  // nonce[4] = 0x02 and nonce[5] = 0x01.
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
  return nonce;
}

// EVP takes lengths as int, so larger spans are refused instead of truncated.
bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }

bool load(EVP_CIPHER_CTX* ctx, const Key32& key, std::span<const std::uint8_t, kAeadNonceSize> nonce,
          std::span<const std::uint8_t> ad) {
  // The -1 keeps the direction the context was created with while replacing key and nonce.
  if (EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), nonce.data(), -1) != 1) return false;
  if (ad.empty()) return true;
  int len = 0;
  // Associated data goes through an update with a null output, which authenticates it without
  // producing bytes.
  return fits_int(ad.size()) && EVP_CipherUpdate(ctx, nullptr, &len, ad.data(), static_cast<int>(ad.size())) == 1;
}

bool run(EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t> in, std::uint8_t* out) {
  if (in.empty()) return true;
  int len = 0;
  if (!fits_int(in.size()) || EVP_CipherUpdate(ctx, out, &len, in.data(), static_cast<int>(in.size())) != 1) {
    return false;
  }
  // A stream cipher returns as many bytes as it takes in; anything else counts as failure.
  return static_cast<std::size_t>(len) == in.size();
}

}  // namespace

bool aead_seal(const Key32& key, std::uint64_t counter, std::span<const std::uint8_t> plaintext,
               std::span<const std::uint8_t> associated_data, std::span<std::uint8_t> out) {
  const Nonce nonce = counter_nonce(counter);
  return aead_seal_nonce(key, nonce, plaintext, associated_data, out);
}

bool aead_open(const Key32& key, std::uint64_t counter, std::span<const std::uint8_t> ciphertext,
               std::span<const std::uint8_t> associated_data, std::span<std::uint8_t> out) {
  const Nonce nonce = counter_nonce(counter);
  return aead_open_nonce(key, nonce, ciphertext, associated_data, out);
}

bool aead_seal_nonce(const Key32& key, std::span<const std::uint8_t, kAeadNonceSize> nonce,
                     std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> associated_data,
                     std::span<std::uint8_t> out) {
  // Example: a 1024-byte plaintext needs exactly 1040 bytes of output.
  if (out.size() != plaintext.size() + kAeadTagSize) return false;
  EVP_CIPHER_CTX* ctx = seal_context();
  if (!load(ctx, key, nonce, associated_data) || !run(ctx, plaintext, out.data())) return false;
  int len = 0;
  // Final is pointed at the tag's place; the tag itself is written there by the GET_TAG control
  // that follows.
  if (EVP_CipherFinal_ex(ctx, out.data() + plaintext.size(), &len) != 1) return false;
  return EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, kAeadTagSize, out.data() + plaintext.size()) == 1;
}

bool aead_open_nonce(const Key32& key, std::span<const std::uint8_t, kAeadNonceSize> nonce,
                     std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t> associated_data,
                     std::span<std::uint8_t> out) {
  // Input shorter than a tag, or an output size other than ciphertext minus 16, fails before any
  // work.
  if (ciphertext.size() < kAeadTagSize || out.size() != ciphertext.size() - kAeadTagSize) return false;
  EVP_CIPHER_CTX* ctx = open_context();
  // Copy the tag first: with in-place decryption it sits right after the
  // bytes being overwritten and must be read before they are.
  std::uint8_t tag[kAeadTagSize];
  for (std::size_t i = 0; i < kAeadTagSize; ++i) tag[i] = ciphertext[out.size() + i];
  if (!load(ctx, key, nonce, associated_data) || !run(ctx, ciphertext.first(out.size()), out.data())) return false;
  // The expected tag must be set before Final, which is where verification happens.
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, kAeadTagSize, tag) != 1) return false;
  int len = 0;
  // Final fails when the tag does not match, and the bytes already decrypted into out are then
  // unauthenticated.
  return EVP_CipherFinal_ex(ctx, out.data() + out.size(), &len) == 1;
}

}  // namespace kelvo::wg
