// Feeds datagrams through a device's receive path with fixed keys, so that
// mutated messages get past the macs: the harness stamps mac1 (and mac2,
// once the device has handed it a cookie) over every handshake message it
// builds, and seals transport data under a session it really holds with
// the device. That reaches initiation and response processing, cookie
// replies in both directions, decryption, the replay window, the source
// check and the TUN write. Any crash or sanitizer report fails.
#include "engine/device/device.h"
#include "engine/protocol/cookie.h"
#include "engine/protocol/handshake.h"
#include "engine/protocol/messages.h"
#include "engine/protocol/transport.h"
#include "engine/uapi/set_request.h"
#include "tests/engine/protocol/fakes.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

using namespace kelvo;

namespace {

// Keeps what the device sends, for the harness to answer.
class RecordingBinding final : public io::Binding {
public:
    int open(uint16_t port) override { return port == 0 ? 51820 : port; }
    void close() override {}
    int setFwmark(uint32_t) override { return 0; }
    size_t receivePaths() const override { return 1; }
    int receive(size_t, std::span<io::Datagram>) override { return -ECANCELED; }
    int send(const io::Endpoint&, std::span<const io::Datagram> packets) override
    {
        std::lock_guard lock(mutex);
        for (const auto& d : packets) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(d.data);
            sent.emplace_back(bytes, bytes + d.size);
        }
        return 0;
    }
    std::vector<std::vector<uint8_t>> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(sent, {});
    }

    std::mutex mutex;
    std::vector<std::vector<uint8_t>> sent;
};

enum Mode : uint8_t {
    kMutatedInitiation, // a real initiation of the peer, bytes flipped by the input
    kRawInitiation,
    kRawResponse,
    kCookieReply, // to the device's latest index
    kTransport,   // sealed under the session, the input as packet
    kTamperedTransport,
    kRawDatagram,
    kModeCount,
};

struct World {
    wg::test::ManualClock clock;
    wg::test::SeededRandom random{7};
    wg::LocalIdentity deviceIdentity = wg::test::identity_from_seed(1);
    wg::LocalIdentity peerIdentity = wg::test::identity_from_seed(2);
    RecordingBinding* binding = nullptr;
    int tunOuter = -1;
    std::unique_ptr<device::Device> device;
    wg::Handshake peer{deviceIdentity.public_key(), clock, random};
    wg::CookieJar jar{deviceIdentity.public_key()};
    wg::Keypair session;
    uint64_t nextCounter = 0;
    uint32_t deviceIndex = 0;
    uint32_t peerIndex = 100;
    const io::Endpoint from = *io::Endpoint::parse("192.0.2.2:51820");

    World()
    {
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair);
        tunOuter = pair[0];
        io::setNonBlocking(pair[0]);
        io::setNonBlocking(pair[1]);
        int error = 0;
        auto owned = std::make_unique<RecordingBinding>();
        binding = owned.get();
        device::DeviceOptions options;
        options.timerThread = false;
        options.workers = 1;
        options.slotCount = 256;
        device = std::make_unique<device::Device>(io::TunDevice::fromDescriptor(io::UniqueFd(pair[1]), error),
                                                  std::move(owned), device::Logger{}, clock, random, options);
        device->set("private_key=" + wg::to_hex(deviceIdentity.private_key().span()) +
                    "\npublic_key=" + wg::to_hex(peerIdentity.public_key()) +
                    "\nendpoint=192.0.2.2:51820\nallowed_ip=10.0.0.0/8\nallowed_ip=fd00::/8\n");
        // One honest handshake first, so transport data has a session.
        auto init = peer.create_initiation(peerIdentity, ++peerIndex);
        auto wire = init->serialize();
        jar.stamp(wire, clock.monotonic());
        deliver(wire);
    }

    void deliver(std::span<uint8_t> bytes)
    {
        io::Datagram d{reinterpret_cast<std::byte*>(bytes.data()), bytes.size(), bytes.size(), from};
        device->receiveForTesting(std::span(&d, 1), true);
        answer();
        drainTun();
    }

    // Takes in the device's cookie replies and responses as the peer would.
    void answer()
    {
        for (auto& sent : binding->take()) {
            const auto type = wg::classify_message(sent);
            if (type == wg::MessageType::kCookieReply) {
                jar.consume_reply(*wg::CookieReplyMessage::parse(sent), clock.monotonic());
            } else if (type == wg::MessageType::kResponse) {
                const auto response = *wg::ResponseMessage::parse(sent);
                wg::Keypair keys;
                if (peer.consume_response(peerIdentity, response, keys) == wg::HandshakeStatus::kOk) {
                    session = keys;
                    nextCounter = 0;
                    deviceIndex = response.sender_index;
                }
            }
        }
    }

    void drainTun() const
    {
        char buffer[2048];
        while (::recv(tunOuter, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }

    // Header fixed up and macs stamped, so the message passes them.
    void stampHandshake(std::vector<uint8_t>& message, uint8_t type)
    {
        message[0] = type;
        message[1] = message[2] = message[3] = 0;
        jar.stamp(message, clock.monotonic());
    }
};

// Input bytes after the mode byte, read as (offset, value) pairs.
void flipBytes(std::span<uint8_t> message, std::span<const uint8_t> input, size_t first, size_t end)
{
    for (size_t i = 0; i + 1 < input.size(); i += 2)
        message[first + input[i] % (end - first)] ^= input[i + 1];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size == 0)
        return 0;
    const Mode mode = Mode(data[0] % kModeCount);
    const bool loaded = (data[0] & 0x80) != 0;
    std::span<const uint8_t> input(data + 1, size - 1);
    world.clock.advance(std::chrono::milliseconds(30));
    if (loaded)
        world.device->holdUnderLoadForTesting();

    std::vector<uint8_t> message;
    switch (mode) {
    case kMutatedInitiation: {
        auto init = world.peer.create_initiation(world.peerIdentity, ++world.peerIndex);
        if (!init)
            return 0;
        const auto wire = init->serialize();
        message.assign(wire.begin(), wire.end());
        flipBytes(message, input, 4, wg::kInitiationSize - 2 * wg::kMacSize);
        world.stampHandshake(message, 1);
        break;
    }
    case kRawInitiation:
    case kRawResponse: {
        const size_t length = mode == kRawInitiation ? wg::kInitiationSize : wg::kResponseSize;
        message.assign(length, 0);
        std::copy_n(input.begin(), std::min(input.size(), length), message.begin());
        world.stampHandshake(message, mode == kRawInitiation ? 1 : 2);
        break;
    }
    case kCookieReply:
        message.assign(wg::kCookieReplySize, 0);
        std::copy_n(input.begin(), std::min(input.size(), message.size()), message.begin());
        message[0] = 3;
        message[1] = message[2] = message[3] = 0;
        wg::store_le32(message.data() + 4, world.deviceIndex);
        break;
    case kTransport:
    case kTamperedTransport: {
        if (world.deviceIndex == 0)
            return 0;
        // A counter near the latest most of the time, anywhere sometimes.
        uint64_t counter = world.nextCounter++;
        if (input.size() >= 2 && input[0] == 0xff) {
            counter = input[1] * uint64_t(0x0101010101);
            input = input.subspan(2);
        }
        const size_t mtu = 1420;
        const size_t payload = std::min(input.size(), mtu);
        message.assign(wg::transport_buffer_size(mtu), 0);
        std::copy_n(input.begin(), payload, message.begin() + wg::kTransportHeaderSize);
        const size_t sealed = wg::seal_transport(message, payload, mtu, world.session.send_key, world.deviceIndex,
                                                 counter);
        message.resize(sealed);
        if (mode == kTamperedTransport && sealed > 0 && !input.empty())
            message[input[0] % sealed] ^= 0x40;
        break;
    }
    case kRawDatagram:
    default:
        message.assign(input.begin(), input.end());
        break;
    }
    world.deliver(message);
    return 0;
}
