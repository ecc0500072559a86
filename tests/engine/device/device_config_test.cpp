// Set and get of the configuration protocol on one engine.
#include "device_fixture.h"

#include "engine/io/udp_binding.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace kelvo;
using namespace kelvo::testing;

namespace {

// 64 lower-case hex digits form a well-formed key; the two keys differ so that two peers can
// coexist.
const std::string kPeerKey(64, 'a');
const std::string kOtherKey(64, 'b');

// Members are built in declaration order, and node uses network and clock, so those two come
// first.
class Config : public ::testing::Test {
protected:
    MemoryNetwork network;
    ManualClock clock;
    Node node{network, "192.0.2.1", clock};
};

TEST_F(Config, RejectsMalformedRequestsWithoutChangingAnything)
{
    struct Case {
        std::string request;
        int64_t code;
    };
    // Unknown keys and lines out of place give -EPROTO, while bad values for known keys give
    // -EINVAL.
    const Case cases[] = {
        {"no_equals_sign\n", -EPROTO},
        {"bogus=1\n", -EPROTO},
        {"allowed_ip=10.0.0.0/8\n", -EPROTO}, // peer key before any public_key
        {"listen_port=65536\n", -EINVAL},
        {"listen_port=-1\n", -EINVAL},
        {"fwmark=x\n", -EINVAL},
        {"private_key=" + std::string(63, 'a') + "\n", -EINVAL},
        {"public_key=" + std::string(64, 'A') + "\n", -EINVAL}, // keys are lower-case
        {"public_key=" + kPeerKey + "\nendpoint=192.0.2.9\n", -EINVAL},
        {"public_key=" + kPeerKey + "\nallowed_ip=10.0.0.0/33\n", -EINVAL},
        {"public_key=" + kPeerKey + "\nallowed_ip=fd00::/129\n", -EINVAL},
        {"public_key=" + kPeerKey + "\nprotocol_version=2\n", -EINVAL},
        {"public_key=" + kPeerKey + "\npersistent_keepalive_interval=65536\n", -EINVAL},
        {"public_key=" + kPeerKey + "\nreplace_allowed_ips=yes\n", -EINVAL},
        {"public_key=" + kPeerKey + "\nwhatever=1\n", -EPROTO},
        // Valid lines before the bad one are not applied either.
        {"listen_port=4000\npublic_key=" + kPeerKey + "\nallowed_ip=10.0.0.0/8\nallowed_ip=bad\n", -EINVAL},
    };
    // Every case is compared with this snapshot, so a refused request must leave no trace, even
    // from its valid lines.
    const std::string before = *node.device->get();
    for (const auto& c : cases) {
        EXPECT_EQ(node.device->set(c.request).code, c.code) << c.request;
        EXPECT_EQ(*node.device->get(), before) << c.request;
    }
}

TEST_F(Config, GetReportsWhatSetApplied)
{
    ASSERT_EQ(node.device->set("fwmark=7\npublic_key=" + kPeerKey + "\npreshared_key=" + std::string(64, 'c') +
                               "\nendpoint=[2001:db8::1]:51820\npersistent_keepalive_interval=25\n"
                               "allowed_ip=10.1.2.3/8\nallowed_ip=fd00::1/64\n")
                  .code,
              0);
    const std::string reply = *node.device->get();
    const std::string expected = "private_key=" + wg::to_hex(node.privateKey.span()) +
                                 "\nlisten_port=51820\nfwmark=7\npublic_key=" + kPeerKey +
                                 "\npreshared_key=" + std::string(64, 'c') +
                                 "\nendpoint=[2001:db8::1]:51820\n"
                                 "last_handshake_time_sec=0\nlast_handshake_time_nsec=0\ntx_bytes=0\nrx_bytes=0\n"
                                 "persistent_keepalive_interval=25\nallowed_ip=10.0.0.0/8\nallowed_ip=fd00::/64\n"
                                 "protocol_version=1\nerrno=0\n\n";
    EXPECT_EQ(reply, expected);
}

TEST_F(Config, AllowedIpsMoveBetweenPeersAndPeersCanBeReplaced)
{
    ASSERT_EQ(node.device->set("public_key=" + kPeerKey + "\nallowed_ip=10.0.0.0/8\nallowed_ip=10.2.0.0/16\n").code, 0);
    ASSERT_EQ(node.device->set("public_key=" + kOtherKey + "\nallowed_ip=10.0.0.0/8\n").code, 0);
    std::string reply = *node.device->get();
    const auto other = reply.find("public_key=" + kOtherKey);
    EXPECT_EQ(reply.find("allowed_ip=10.0.0.0/8"), reply.rfind("allowed_ip=10.0.0.0/8"));
    EXPECT_GT(reply.find("allowed_ip=10.0.0.0/8"), other);
    EXPECT_LT(reply.find("allowed_ip=10.2.0.0/16"), other);

    // update_only never creates; remove deletes; replace_peers clears the rest.
    const std::string third(64, 'd');
    // update_only with an unknown key succeeds but adds no peer.
    ASSERT_EQ(node.device->set("public_key=" + third + "\nupdate_only=true\n").code, 0);
    EXPECT_EQ(node.device->get()->find(third), std::string::npos);
    ASSERT_EQ(node.device->set("public_key=" + kPeerKey + "\nremove=true\n").code, 0);
    EXPECT_EQ(node.device->get()->find(kPeerKey), std::string::npos);
    // replace_peers comes before public_key, so the existing peers are cleared first and then
    // third is added.
    ASSERT_EQ(node.device->set("replace_peers=true\npublic_key=" + third + "\n").code, 0);
    reply = *node.device->get();
    EXPECT_EQ(reply.find(kOtherKey), std::string::npos);
    EXPECT_NE(reply.find(third), std::string::npos);
    // A zero private key removes it.
    ASSERT_EQ(node.device->set("private_key=" + std::string(64, '0') + "\n").code, 0);
    // With the key removed, get omits the private_key line entirely.
    EXPECT_EQ(node.device->get()->find("private_key="), std::string::npos);
}

// Leaves this thread without the capabilities that allow marking sockets
// (capabilities belong to the thread, so the rest of the test keeps them).
bool dropMarkCapabilities()
{
    // Pid 0 in the header means the calling thread; version 3 splits the capability bits over two
    // 32-bit words, hence data[2].
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int cap : {CAP_NET_ADMIN, CAP_NET_RAW})
        data[cap / 32].effective &= ~(1u << (cap % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

// A binding whose port, once given up, is taken by someone else; lets a
// test hand it datagrams.
class PortThiefBinding final : public io::Binding {
public:
    // The busy port is always refused, as if another socket held it.
    explicit PortThiefBinding(uint16_t busy) : busy_(busy) {}
    int open(uint16_t port) override
    {
        std::lock_guard lock(mutex_);
        // A port this binding gave up on close is also refused afterwards. A device that closed
        // its old socket before trying a new port could not get the old one back.
        if (port == busy_ || (lost_ != 0 && port == lost_))
            return -EADDRINUSE;
        held_ = port;
        open_ = true;
        return port;
    }
    void close() override
    {
        {
            std::lock_guard lock(mutex_);
            // Records the held port as lost, so a later open of it fails.
            lost_ = held_;
            open_ = false;
        }
        // Wakes a blocked receive so that it returns -ECANCELED.
        ready_.notify_all();
    }
    int setFwmark(uint32_t) override { return 0; }
    size_t receivePaths() const override { return 1; }
    int receive(size_t, std::span<io::Datagram> out) override
    {
        std::unique_lock lock(mutex_);
        // Blocks until a datagram is queued or the binding closes.
        ready_.wait(lock, [&] { return !open_ || !inbox_.empty(); });
        if (!open_)
            return -ECANCELED;
        // Hands over exactly one queued datagram per call, in out[0], from a fixed source
        // endpoint.
        out[0].size = inbox_.front().size();
        std::memcpy(out[0].data, inbox_.front().data(), out[0].size);
        out[0].endpoint = *io::Endpoint::parse("192.0.2.7:1000");
        inbox_.pop_front();
        return 1;
    }
    // Outgoing datagrams are reported as sent and then discarded.
    int send(const io::Endpoint&, std::span<const io::Datagram>) override { return 0; }
    void deliver(std::vector<std::byte> datagram)
    {
        {
            std::lock_guard lock(mutex_);
            // Datagrams delivered while the binding is closed are dropped.
            if (open_)
                inbox_.push_back(std::move(datagram));
        }
        ready_.notify_all();
    }

private:
    const uint16_t busy_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::vector<std::byte>> inbox_;
    uint16_t held_ = 0;
    uint16_t lost_ = 0;
    bool open_ = false;
};

// The engine reads and writes pair[1] as its TUN descriptor, and the test keeps pair[0] as the
// outer end, closed on destruction.
struct TunPair {
    TunPair()
    {
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair);
        outer = pair[0];
        int error = 0;
        tun = io::TunDevice::fromDescriptor(io::UniqueFd(pair[1]), error);
    }
    ~TunPair() { ::close(outer); }
    int outer = -1;
    std::unique_ptr<io::TunDevice> tun;
};

// No timer thread, one worker and 256 slots keep the device small and free of timer work in these
// tests.
device::DeviceOptions smallDevice()
{
    device::DeviceOptions options;
    options.timerThread = false;
    options.workers = 1;
    options.slotCount = 256;
    return options;
}

TEST(ConfigMark, MarkThatCannotBeSetIsRefusedAndNotReported)
{
    TunPair tun;
    ManualClock clock;
    // A real UdpBinding is used, so the mark is set through the socket, which depends on the
    // capabilities that are dropped below.
    device::Device dev(std::move(tun.tun), std::make_unique<io::UdpBinding>(), {}, clock,
                       wg::SystemRandom::instance(), smallDevice());
    ASSERT_EQ(dev.up(), 0);
    // Shows that the mark can be set while the thread keeps its capabilities.
    ASSERT_EQ(dev.set("fwmark=5\n").code, 0);
    int64_t code = 0;
    bool dropped = false;
    std::thread unprivileged([&] {
        dropped = dropMarkCapabilities();
        // set runs on the thread without capabilities. The whole request is refused, so the peer
        // is not added and the mark stays 5.
        code = dev.set("fwmark=9\npublic_key=" + kPeerKey + "\n").code;
    });
    unprivileged.join();
    ASSERT_TRUE(dropped);
    EXPECT_EQ(code, -EPERM);
    const std::string reply = *dev.get();
    EXPECT_NE(reply.find("fwmark=5\n"), std::string::npos);
    EXPECT_EQ(reply.find(kPeerKey), std::string::npos);
    dev.close();
}

TEST(ConfigPort, FailedPortChangeKeepsTheOldSocketsReceiving)
{
    TunPair tun;
    ManualClock clock;
    auto binding = std::make_unique<PortThiefBinding>(4000);
    auto* thief = binding.get();
    device::Device dev(std::move(tun.tun), std::move(binding), {}, clock, wg::SystemRandom::instance(),
                       smallDevice());
    // The port is chosen before up, so up binds 3000.
    ASSERT_EQ(dev.set("listen_port=3000\n").code, 0);
    ASSERT_EQ(dev.up(), 0);
    // 4000 is the thief's busy port, so the change fails and the binding must still hold 3000.
    EXPECT_EQ(dev.set("listen_port=4000\n").code, -EADDRINUSE);
    EXPECT_EQ(dev.boundPort(), 3000);
    EXPECT_NE(dev.get()->find("listen_port=3000\n"), std::string::npos);
    // Still listening: a stray datagram is received and counted.
    thief->deliver({std::byte{9}});
    for (int i = 0; i < 1000 && dev.drops().malformed == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(dev.drops().malformed, 1u);
    dev.close();
}

TEST(ConfigPort, BusyListenPortFailsWithAddressInUseAndKeepsTheOldOne)
{
    io::UdpBinding squatter;
    // Port 0 gets any free port, and the squatter holds it for the rest of the test.
    const int taken = squatter.open(0);
    ASSERT_GT(taken, 0);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    int error = 0;
    auto tun = io::TunDevice::fromDescriptor(io::UniqueFd(pair[1]), error);
    device::DeviceOptions options;
    options.timerThread = false;
    options.workers = 1;
    options.slotCount = 256;
    ManualClock clock;
    device::Device dev(std::move(tun), std::make_unique<io::UdpBinding>(), {}, clock, wg::SystemRandom::instance(),
                       options);
    ASSERT_EQ(dev.up(), 0);
    const int before = dev.boundPort();
    // The port change and the new peer arrive in one request, so the failed bind must also keep
    // the peer out.
    const auto result = dev.set("listen_port=" + std::to_string(taken) + "\npublic_key=" + kPeerKey + "\n");
    EXPECT_EQ(result.code, -EADDRINUSE);
    EXPECT_EQ(dev.boundPort(), before);
    EXPECT_EQ(dev.get()->find(kPeerKey), std::string::npos);
    dev.close();
    ::close(pair[0]);
}

} // namespace

// A TUN descriptor whose reads keep failing (a directory here) is retried
// ever more slowly and logged a few times, not a hundred times a second.
TEST(TunFailure, RepeatedReadFailuresAreRetriedSlowlyAndLoggedSparsely)
{
    int error = 0;
    // A directory opens fine but cannot be read as a packet stream, so every TUN read fails.
    auto tun = io::TunDevice::fromDescriptor(io::UniqueFd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), error);
    ASSERT_TRUE(tun) << error;
    std::atomic<int> logged{0};
    device::Logger logger;
    // Counts only error lines that mention the TUN, ignoring other errors.
    logger.error = [&](std::string_view line) {
        if (line.find("TUN") != std::string_view::npos)
            ++logged;
    };
    ManualClock clock;
    device::Device dev(std::move(tun), std::make_unique<io::UdpBinding>(), logger, clock, wg::SystemRandom::instance(),
                       smallDevice());
    ASSERT_EQ(dev.up(), 0);
    // Lets 1.5 s of real time pass; the retries in that window must produce between 1 and 8 log
    // lines.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    dev.close();
    EXPECT_GE(logged.load(), 1);
    EXPECT_LE(logged.load(), 8);
}
