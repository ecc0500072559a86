// Handshake floods against a responder on real UDP sockets, inside a
// network namespace of the test's own (root only): a legitimate peer at
// another address must still get its handshake through, and the handshake
// thread's work must stay bounded.
#include "device_fixture.h"

#include "engine/crypto/blake2s.h"
#include "engine/crypto/random.h"
#include "engine/crypto/x25519.h"
#include "engine/crypto/xaead.h"
#include "engine/device/device.h"
#include "engine/io/udp_binding.h"
#include "engine/protocol/cookie.h"
#include "engine/protocol/messages.h"
#include "engine/uapi/set_request.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using namespace kelvo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFloodPerSecond = 100000;

// A namespace with only loopback, entered before any thread exists so that
// every thread of the test lives in it; it goes when the process ends.
bool enterPrivateNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 && ((request.ifr_flags |= IFF_UP), true) &&
                    ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// One engine on real sockets with a socket pair for its TUN device.
struct Engine {
    Engine()
    {
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair);
        tunOuter = pair[0];
        io::setNonBlocking(pair[1]);
        int error = 0;
        device::DeviceOptions options;
        options.workers = 1;
        options.slotCount = 2048;
        device = std::make_unique<device::Device>(io::TunDevice::fromDescriptor(io::UniqueFd(pair[1]), error),
                                                  std::make_unique<io::UdpBinding>(), device::Logger{},
                                                  wg::SystemClock::instance(), wg::SystemRandom::instance(), options);
        device->set("private_key=" + wg::to_hex(privateKey.span()) + "\n");
    }
    ~Engine()
    {
        device->close();
        ::close(tunOuter);
    }
    bool readTun(std::chrono::milliseconds limit) const
    {
        pollfd p{tunOuter, POLLIN, 0};
        if (::poll(&p, 1, int(limit.count())) <= 0)
            return false;
        char buffer[2048];
        return ::recv(tunOuter, buffer, sizeof buffer, 0) > 0;
    }

    wg::Key32 privateKey = wg::x25519_generate_private();
    wg::Bytes32 publicKey = wg::x25519_public_key(privateKey);
    int tunOuter = -1;
    std::unique_ptr<device::Device> device;
};

// Initiations with a valid mac1 from 127.0.0.2, paced to a rate; with
// `withCookie` it first earns a cookie from the responder's replies and
// then stamps a valid mac2 on everything.
class Flooder {
public:
    Flooder(const wg::Bytes32& responderKey, uint16_t port, bool withCookie)
        : cookieKey_(wg::cookie_key_for(responderKey)), withCookie_(withCookie)
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in self{};
        self.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.2", &self.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&self), sizeof self);
        to_.sin_family = AF_INET;
        to_.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &to_.sin_addr);
        const wg::Bytes32 mac1Key = wg::mac1_key_for(responderKey);
        messages_.resize(256);
        for (size_t i = 0; i < messages_.size(); ++i) {
            auto& m = messages_[i];
            wg::SystemRandom::instance().fill(m);
            m[0] = 1;
            m[1] = m[2] = m[3] = 0;
            wg::store_le32(m.data() + 4, uint32_t(i));
            const auto mac1 = wg::blake2s_mac(mac1Key, {std::span(m).first(116)});
            std::copy(mac1.begin(), mac1.end(), m.begin() + 116);
            std::fill(m.begin() + 132, m.end(), 0);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Flooder()
    {
        running_ = false;
        thread_.join();
        ::close(fd_);
    }
    double ratePerSecond() const
    {
        const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
        return double(sent_.load()) / seconds;
    }
    bool hasCookie() const { return hasCookie_; }

private:
    void run()
    {
        started_ = Clock::now();
        constexpr size_t kPerMillisecond = kFloodPerSecond / 1000;
        mmsghdr headers[kPerMillisecond];
        iovec parts[kPerMillisecond];
        size_t next = 0;
        auto due = Clock::now();
        while (running_) {
            if (withCookie_ && !hasCookie_)
                takeCookie();
            for (size_t i = 0; i < kPerMillisecond; ++i) {
                auto& m = messages_[next++ % messages_.size()];
                parts[i] = {m.data(), m.size()};
                headers[i] = {};
                headers[i].msg_hdr.msg_iov = &parts[i];
                headers[i].msg_hdr.msg_iovlen = 1;
                headers[i].msg_hdr.msg_name = &to_;
                headers[i].msg_hdr.msg_namelen = sizeof to_;
            }
            const int n = ::sendmmsg(fd_, headers, kPerMillisecond, 0);
            if (n > 0)
                sent_ += uint64_t(n);
            due += 1ms;
            std::this_thread::sleep_until(due);
        }
    }

    void takeCookie()
    {
        std::array<uint8_t, 64> reply;
        while (::recv(fd_, reply.data(), reply.size(), 0) == ssize_t(reply.size())) {
            const auto parsed = wg::CookieReplyMessage::parse(reply);
            if (!parsed || parsed->receiver_index >= messages_.size())
                continue;
            const auto& answered = messages_[parsed->receiver_index];
            std::array<uint8_t, 16> cookie;
            if (!wg::xaead_open(cookieKey_, parsed->nonce, parsed->encrypted_cookie,
                                std::span(answered).subspan(116, 16), cookie))
                continue;
            for (auto& m : messages_) {
                const auto mac2 = wg::blake2s_mac(cookie, {std::span(m).first(132)});
                std::copy(mac2.begin(), mac2.end(), m.begin() + 132);
            }
            hasCookie_ = true;
            return;
        }
    }

    wg::Key32 cookieKey_;
    bool withCookie_;
    int fd_ = -1;
    sockaddr_in to_{};
    std::vector<std::array<uint8_t, wg::kInitiationSize>> messages_;
    std::atomic<bool> running_{true};
    std::atomic<bool> hasCookie_{false};
    std::atomic<uint64_t> sent_{0};
    Clock::time_point started_ = Clock::now();
    std::thread thread_;
};

class HandshakeFlood : public ::testing::Test {
protected:
    static void SetUpTestSuite() { isolated_ = ::geteuid() == 0 && enterPrivateNetwork(); }
    void SetUp() override
    {
        if (!isolated_)
            GTEST_SKIP() << "needs root for a network namespace of its own";
    }

    // Pairs a fresh responder and a legitimate initiator; returns the
    // responder's port.
    uint16_t pair(Engine& responder, Engine& initiator)
    {
        EXPECT_EQ(responder.device->set("listen_port=0\npublic_key=" + wg::to_hex(initiator.publicKey) +
                                        "\nallowed_ip=10.0.0.1/32\n")
                      .code,
                  0);
        EXPECT_EQ(responder.device->up(), 0);
        const auto port = uint16_t(responder.device->boundPort());
        EXPECT_EQ(initiator.device->set("public_key=" + wg::to_hex(responder.publicKey) +
                                        "\nendpoint=127.0.0.1:" + std::to_string(port) + "\nallowed_ip=10.0.0.2/32\n")
                      .code,
                  0);
        EXPECT_EQ(initiator.device->up(), 0);
        return port;
    }

    // Time from the initiator's first packet until it reaches the responder.
    static std::optional<std::chrono::milliseconds> timeToDeliver(Engine& responder, Engine& initiator,
                                                                  std::chrono::milliseconds limit)
    {
        const auto packet = kelvo::testing::ipv4Packet("10.0.0.1", "10.0.0.2", 28);
        const auto start = Clock::now();
        ::send(initiator.tunOuter, packet.data(), packet.size(), 0);
        if (!responder.readTun(limit))
            return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }

    static inline bool isolated_ = false;
};

// Without mac2 the flood earns only (rate-limited) cookie replies; the
// legitimate peer's own cookie reply comes back at once, so its first retry
// carries mac2 and gets through.
TEST_F(HandshakeFlood, CookieOnlyFloodLetsTheLegitimatePeerInOnItsFirstRetry)
{
    for (int run = 0; run < 3; ++run) {
        Engine responder, initiator;
        const uint16_t port = pair(responder, initiator);
        Flooder flood(responder.publicKey, port, false);
        std::this_thread::sleep_for(300ms); // the responder is under load by now
        const auto took = timeToDeliver(responder, initiator, 8s);
        std::printf("run %d: handshake and first packet after %lld ms; flood at %.0f initiations/s, "
                    "%llu cookie replies, %llu rate-limited, %llu initiations processed\n",
                    run, took ? (long long)took->count() : -1LL, flood.ratePerSecond(),
                    (unsigned long long)responder.device->drops().cookieReplies.load(),
                    (unsigned long long)responder.device->drops().rateLimited.load(),
                    (unsigned long long)responder.device->drops().initiationsProcessed.load());
        ASSERT_TRUE(took) << "run " << run;
        // REKEY_TIMEOUT plus at most a third of a second of jitter.
        EXPECT_LT(*took, 6s) << "run " << run;
    }
}

// With a valid mac2 from one address the flood is held to that address's
// rate; the handshake thread's work per second stays bounded and another
// address still completes its handshake.
TEST_F(HandshakeFlood, Mac2FloodFromOneAddressIsHeldToItsRate)
{
    Engine responder, initiator;
    const uint16_t port = pair(responder, initiator);
    Flooder flood(responder.publicKey, port, true);
    for (int i = 0; i < 300 && !flood.hasCookie(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(flood.hasCookie());
    std::this_thread::sleep_for(200ms);
    const uint64_t before = responder.device->drops().initiationsProcessed;
    const auto start = Clock::now();
    const auto took = timeToDeliver(responder, initiator, 8s);
    std::this_thread::sleep_until(start + 3s);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double processed = double(responder.device->drops().initiationsProcessed - before) / seconds;
    std::printf("mac2 flood at %.0f initiations/s: %.0f processed per second; legitimate peer after %lld ms\n",
                flood.ratePerSecond(), processed, took ? (long long)took->count() : -1LL);
    ASSERT_TRUE(took);
    EXPECT_LT(*took, 6s);
    // Each time the load lifts (once a second at most) about one queue's
    // worth gets in before the queue is deep again, plus the address's own
    // rate and burst: a little over 150 a second. Unlimited, the thread
    // would work through thousands.
    EXPECT_LT(processed, 250);
}

} // namespace
