/*
 * Computes BLAKE2s hashes, BLAKE2s MACs and HMAC over BLAKE2s-256 through OpenSSL. Algorithms are
 * fetched once and kept, while each call builds and frees its own context, feeds every part in
 * order and checks the output. Any OpenSSL failure aborts the process, so callers never see an
 * error return.
 */
#include "engine/crypto/blake2s.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdlib>
#include <memory>

namespace kelvo::wg {
namespace {

// Algorithms are fetched once; fetching is the expensive part of EVP.
const EVP_MD* blake2s256() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "BLAKE2S-256", nullptr);
  if (md == nullptr) std::abort();
  return md;
}

// A missing algorithm aborts; the statics below call this once each.
EVP_MAC* fetch_mac(const char* name) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, name, nullptr);
  if (mac == nullptr) std::abort();
  return mac;
}

EVP_MAC* blake2s_mac_algorithm() {
  static EVP_MAC* mac = fetch_mac("BLAKE2SMAC");
  return mac;
}

EVP_MAC* hmac_algorithm() {
  static EVP_MAC* mac = fetch_mac("HMAC");
  return mac;
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct MacCtxFree {
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using MacCtx = std::unique_ptr<EVP_MAC_CTX, MacCtxFree>;

void check(int ok) {
  if (ok != 1) std::abort();
}

// MacCtx frees the context on return; params set the output size or digest together with the key.
void mac_into(EVP_MAC* algorithm, const OSSL_PARAM* params, std::span<const std::uint8_t> key, ByteParts parts,
              std::uint8_t* out, std::size_t out_size) {
  MacCtx ctx(EVP_MAC_CTX_new(algorithm));
  if (!ctx) std::abort();
  check(EVP_MAC_init(ctx.get(), key.data(), key.size(), params));
  for (auto part : parts) check(EVP_MAC_update(ctx.get(), part.data(), part.size()));
  std::size_t written = 0;
  check(EVP_MAC_final(ctx.get(), out, &written, out_size));
  // A short write would leave part of the output unset, so it aborts.
  if (written != out_size) std::abort();
}

}  // namespace

Bytes32 blake2s_hash(ByteParts parts) {
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx) std::abort();
  check(EVP_DigestInit_ex2(ctx.get(), blake2s256(), nullptr));
  for (auto part : parts) check(EVP_DigestUpdate(ctx.get(), part.data(), part.size()));
  Bytes32 out{};
  unsigned int written = 0;
  check(EVP_DigestFinal_ex(ctx.get(), out.data(), &written));
  return out;
}

Bytes16 blake2s_mac(std::span<const std::uint8_t> key, ByteParts parts) {
  // An empty or over-long key aborts before any OpenSSL call.
  if (key.empty() || key.size() > kBlake2sMaxKeySize) std::abort();
  std::size_t size = kBlake2sMacSize;
  // Sets the MAC output to 16 bytes to match Bytes16.
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size), OSSL_PARAM_construct_end()};
  Bytes16 out{};
  mac_into(blake2s_mac_algorithm(), params, key, parts, out.data(), out.size());
  return out;
}

Key32 hmac_blake2s(std::span<const std::uint8_t> key, ByteParts parts) {
  // A writable char array because the OpenSSL parameter takes a non-const pointer; size 0 lets it
  // measure the string.
  char digest[] = "BLAKE2S-256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  // Key32, so the derived value is wiped when it goes out of scope.
  Key32 out;
  mac_into(hmac_algorithm(), params, key, parts, out.data(), out.size());
  return out;
}

}  // namespace kelvo::wg
