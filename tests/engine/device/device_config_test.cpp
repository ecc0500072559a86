// Set and get of the configuration protocol on one engine.
#include "device_fixture.h"

#include "engine/io/udp_binding.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace kelvo;
using namespace kelvo::testing;

namespace {

const std::string kPeerKey(64, 'a');
const std::string kOtherKey(64, 'b');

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
    ASSERT_EQ(node.device->set("public_key=" + third + "\nupdate_only=true\n").code, 0);
    EXPECT_EQ(node.device->get()->find(third), std::string::npos);
    ASSERT_EQ(node.device->set("public_key=" + kPeerKey + "\nremove=true\n").code, 0);
    EXPECT_EQ(node.device->get()->find(kPeerKey), std::string::npos);
    ASSERT_EQ(node.device->set("replace_peers=true\npublic_key=" + third + "\n").code, 0);
    reply = *node.device->get();
    EXPECT_EQ(reply.find(kOtherKey), std::string::npos);
    EXPECT_NE(reply.find(third), std::string::npos);
    // A zero private key removes it.
    ASSERT_EQ(node.device->set("private_key=" + std::string(64, '0') + "\n").code, 0);
    EXPECT_EQ(node.device->get()->find("private_key="), std::string::npos);
}

TEST(ConfigPort, BusyListenPortFailsWithAddressInUseAndKeepsTheOldOne)
{
    io::UdpBinding squatter;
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
    const auto result = dev.set("listen_port=" + std::to_string(taken) + "\npublic_key=" + kPeerKey + "\n");
    EXPECT_EQ(result.code, -EADDRINUSE);
    EXPECT_EQ(dev.boundPort(), before);
    EXPECT_EQ(dev.get()->find(kPeerKey), std::string::npos);
    dev.close();
    ::close(pair[0]);
}

} // namespace
