// Throughput of the engine's per-packet crypto on one core: raw AEAD in
// place, whole transport messages, and handshakes per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/crypto/aead.h"
#include "engine/crypto/x25519.h"
#include "engine/protocol/handshake.h"
#include "engine/protocol/transport.h"

namespace kelvo::wg {
namespace {

// Seals in place: the plaintext is the first `size` bytes of buffer and the sealed output, tag
// included, overwrites the whole buffer, so each round encrypts the previous round's ciphertext. A
// freshly generated private key serves only as a 32-byte AEAD key.
void AeadSealInPlace(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const Key32 key = x25519_generate_private();
  std::vector<std::uint8_t> buffer(size + kAeadTagSize, 0x5a);
  std::uint64_t counter = 0;
  for (auto _ : state) {
    // The counter advances every round, so no nonce repeats under this key.
    aead_seal(key, counter++, std::span(buffer).first(size), {}, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  // Throughput counts payload bytes only; the 16-byte tag is not included.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(AeadSealInPlace)->Arg(1024)->Arg(1420);

void AeadOpenInPlace(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const Key32 key = x25519_generate_private();
  std::vector<std::uint8_t> sealed(size + kAeadTagSize, 0x5a);
  // Sealed once up front with counter 7, so every round must open with that same counter for the
  // tag to verify.
  aead_seal(key, 7, std::span(sealed).first(size), {}, sealed);
  std::vector<std::uint8_t> work(sealed.size());
  // The copy back into work is inside the timed loop, so the figure includes one buffer copy per
  // round.
  for (auto _ : state) {
    work = sealed;  // each round must start from the ciphertext
    // A failed open marks the run as failed rather than timing rejected packets.
    if (!aead_open(key, 7, work, {}, std::span(work).first(size))) state.SkipWithError("open failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(AeadOpenInPlace)->Arg(1024)->Arg(1420);

void TransportSeal(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const Key32 key = x25519_generate_private();
  // The buffer is sized once from transport_buffer_size(1420) and reused for both payload sizes.
  std::vector<std::uint8_t> buffer(transport_buffer_size(1420), 0x5a);
  std::uint64_t counter = 0;
  for (auto _ : state) benchmark::DoNotOptimize(seal_transport(buffer, size, 1420, key, 1, counter++));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(TransportSeal)->Arg(1024)->Arg(1420);

void FullHandshake(benchmark::State& state) {
  LocalIdentity alice(x25519_generate_private());
  LocalIdentity bob(x25519_generate_private());
  Handshake a(bob.public_key(), SystemClock::instance(), SystemRandom::instance());
  Handshake b(alice.public_key(), SystemClock::instance(), SystemRandom::instance());
  std::uint32_t index = 0;
  for (auto _ : state) {
    // index rises by two per round, once for the initiation and once for the response.
    auto init = a.create_initiation(alice, ++index);
    auto pending = identify_initiation(bob, *init);
    // One initiation per 20 ms per peer is the responder's limit, so the
    // responder here is rebuilt each round.
    Handshake fresh(alice.public_key(), SystemClock::instance(), SystemRandom::instance());
    fresh.consume_initiation(bob, *pending);
    auto response = fresh.create_response(bob, ++index);
    Keypair keys;
    // The initiator a is reused across rounds; keys receives the session result and is discarded.
    a.consume_response(alice, response->message, keys);
  }
  (void)b;
}
// Reported in microseconds per handshake.
BENCHMARK(FullHandshake)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvo::wg

BENCHMARK_MAIN();
