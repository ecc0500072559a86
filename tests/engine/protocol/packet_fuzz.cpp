// Feeds arbitrary datagrams through every receive-side consumer: the
// parser, mac checks, both handshake roles, cookie replies, transport
// decryption and the replay window. Any crash or sanitizer report fails.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/protocol/cookie.h"
#include "engine/protocol/handshake.h"
#include "engine/protocol/replay_window.h"
#include "engine/protocol/transport.h"
#include "fakes.h"

using namespace kelvo::wg;

namespace {

// Held in a static, so handshake states, the cookie checker and the replay window carry over from
// one input to the next. Inputs can then meet states left by earlier ones.
struct World {
  test::ManualClock clock;
  test::SeededRandom random{1};
  LocalIdentity alice = test::identity_from_seed(1);
  LocalIdentity bob = test::identity_from_seed(2);
  Handshake alice_to_bob{bob.public_key(), clock, random};
  Handshake bob_to_alice{alice.public_key(), clock, random};
  CookieChecker checker{clock, random};
  ReplayWindow window;
  Key32 transport_key;
  World() {
    checker.set_public_key(bob.public_key());
    // Alice has already created an initiation to Bob, so fuzzed responses reach consume_response
    // with an initiation in progress.
    alice_to_bob.create_initiation(alice, 1);
  }
};

}  // namespace

// The first byte selects the mode; the remaining bytes form the datagram.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  if (size == 0) return 0;
  // The first byte chooses between the raw datagram and one forced into a
  // well-formed header and size, so the deeper consumers get exercised.
  std::vector<std::uint8_t> datagram(data + 1, data + size);
  // Modes 0 to 3 force message types 1 to 4, and mode 4 passes the bytes untouched. For example,
  // data[0] = 7 gives mode 2, a cookie-reply size and type byte 3.
  const std::uint8_t mode = data[0] % 5;
  if (mode < 4) {
    // Transport has no fixed size, so its entry is 0. Only the lower bound on the next line
    // applies to it.
    static constexpr std::size_t kSizes[] = {kInitiationSize, kResponseSize, kCookieReplySize, 0};
    if (kSizes[mode] != 0) datagram.resize(kSizes[mode]);
    // Growing to at least the transport minimum also guarantees that bytes 0 to 3 exist before
    // they are written.
    if (datagram.size() < kTransportMinSize) datagram.resize(kTransportMinSize);
    datagram[0] = static_cast<std::uint8_t>(mode + 1);
    datagram[1] = datagram[2] = datagram[3] = 0;
  }
  size = datagram.size();
  const auto source = CookieSource::v4(std::array<std::uint8_t, 4>{10, 0, 0, 2}, 1);
  const auto type = classify_message(datagram);
  if (!type) return 0;
  // Each input advances the fake clock by 30 ms, so clock-dependent checks see time pass across a
  // run.
  world.clock.advance(std::chrono::milliseconds(30));
  switch (*type) {
    case MessageType::kInitiation: {
      // The under-load flag follows size parity, so both the mac1-only and the mac2-required paths
      // are reached.
      world.checker.check(datagram, source, size % 2 == 0);
      world.checker.make_reply(datagram, source);
      auto message = InitiationMessage::parse(datagram);
      if (auto pending = identify_initiation(world.bob, *message)) {
        if (world.bob_to_alice.consume_initiation(world.bob, *pending) == HandshakeStatus::kOk) {
          world.bob_to_alice.create_response(world.bob, 2);
        }
      }
      break;
    }
    case MessageType::kResponse: {
      world.checker.check(datagram, source, true);
      Keypair out;
      world.alice_to_bob.consume_response(world.alice, *ResponseMessage::parse(datagram), out);
      break;
    }
    case MessageType::kCookieReply:
      world.alice_to_bob.consume_cookie_reply(*CookieReplyMessage::parse(datagram));
      break;
    case MessageType::kTransport: {
      const auto header = TransportHeader::parse(datagram);
      // Decryption is attempted only for counters the window would still take. Accepting the
      // counter afterwards drives the window with every counter, authenticated or not.
      if (world.window.check(header->counter) && open_transport(datagram, world.transport_key)) {
        world.window.accept(header->counter);
      }
      world.window.accept(header->counter);
      break;
    }
  }
  return 0;
}
