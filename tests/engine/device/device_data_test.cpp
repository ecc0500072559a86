// Two engines in one process exchanging handshakes and data over a memory
// network: the data paths, the source check, roaming and bad input.
#include "device_fixture.h"

#include "engine/protocol/messages.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>

using namespace kelvo;
using namespace kelvo::testing;
using namespace std::chrono_literals;

namespace {

constexpr uint8_t kTransportType = 4;

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::milliseconds(kEventDeadlineMs))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class TwoDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(a.setPeer(b, "10.0.0.2/32\nallowed_ip=fd00::2/128", true), "0");
        ASSERT_EQ(b.setPeer(a, "10.0.0.1/32\nallowed_ip=fd00::1/128", false), "0");
        ASSERT_EQ(a.device->up(), 0);
        ASSERT_EQ(b.device->up(), 0);
    }

    // A first packet from a to b sets up the session.
    void establish()
    {
        const auto packet = ipv4Packet("10.0.0.1", "10.0.0.2", 100);
        a.writeTun(packet);
        auto got = b.readTun();
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, packet);
    }

    MemoryNetwork network;
    ManualClock clock;
    Node a{network, "192.0.2.1", clock};
    Node b{network, "192.0.2.2", clock};
};

TEST_F(TwoDevices, CarriesDataBothWaysOverBothFamilies)
{
    establish();
    const std::vector<std::vector<uint8_t>> fromB = {
        ipv4Packet("10.0.0.2", "10.0.0.1", 0),
        ipv4Packet("10.0.0.2", "10.0.0.1", 1379),
        ipv6Packet("fd00::2", "fd00::1", 1),
        ipv6Packet("fd00::2", "fd00::1", 1200),
    };
    for (const auto& p : fromB) {
        b.writeTun(p);
        auto got = a.readTun();
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, p); // padding is gone, bytes intact
    }
    // Many packets in a row arrive complete and in order.
    for (int i = 0; i < 300; ++i)
        a.writeTun(ipv6Packet("fd00::1", "fd00::2", 200 + size_t(i)));
    for (int i = 0; i < 300; ++i) {
        auto got = b.readTun();
        ASSERT_TRUE(got) << i;
        ASSERT_EQ(got->size(), 240u + size_t(i));
    }
    EXPECT_NE(a.getValue("last_handshake_time_sec"), "0");
    EXPECT_NE(b.getValue("last_handshake_time_sec"), "0");
    EXPECT_NE(a.getValue("rx_bytes"), "0");
    EXPECT_NE(a.getValue("tx_bytes"), "0");
    // b learnt a's endpoint from the authenticated initiation.
    EXPECT_EQ(b.getValue("endpoint"), "192.0.2.1:51820");
}

TEST_F(TwoDevices, DropsPacketsThatMustNotPass)
{
    establish();
    // Nobody owns the destination: dropped before encryption.
    a.writeTun(ipv4Packet("10.0.0.1", "10.9.9.9", 20));
    // b may not speak for 10.0.0.77: a drops it after decryption.
    b.writeTun(ipv4Packet("10.0.0.77", "10.0.0.1", 20));
    EXPECT_TRUE(waitUntil([&] { return a.device->drops().noRoute == 1 && a.device->drops().sourceAddress == 1; }));

    // Replays, forgeries and junk are counted and never delivered.
    std::vector<MemoryNetwork::Packet> transports;
    for (auto& p : network.sent())
        if (p.to == *io::Endpoint::parse("192.0.2.2:51820") && uint8_t(p.bytes[0]) == kTransportType)
            transports.push_back(p);
    ASSERT_FALSE(transports.empty());
    const auto replayed = transports.back();
    auto forged = replayed;
    forged.bytes[13] ^= std::byte{0x10}; // a fresh counter the tag was not made for
    auto unknownIndex = replayed;
    unknownIndex.bytes[4] ^= std::byte{0xff};
    const io::Endpoint from = replayed.from;
    const io::Endpoint to = replayed.to;
    network.inject(replayed);
    network.inject(forged);
    network.inject(unknownIndex);
    for (size_t size : {0, 1, 4, 31, 147, 149, 92 + 1, 64 - 1}) {
        std::vector<std::byte> junk(size, std::byte{1});
        network.inject({from, to, junk});
    }
    std::vector<std::byte> truncatedTransport(replayed.bytes.begin(), replayed.bytes.begin() + 20);
    network.inject({from, to, truncatedTransport});
    const auto& drops = b.device->drops();
    EXPECT_TRUE(waitUntil([&] {
        return drops.replay >= 1 && drops.authentication >= 1 && drops.unknownIndex >= 1 && drops.malformed >= 6;
    })) << drops.replay << " " << drops.authentication << " " << drops.unknownIndex << " " << drops.malformed;
    EXPECT_FALSE(b.readTun(100));

    // The session still works afterwards.
    const auto packet = ipv4Packet("10.0.0.1", "10.0.0.2", 64, 0x42);
    a.writeTun(packet);
    auto got = b.readTun();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, packet);
}

TEST_F(TwoDevices, EndpointFollowsRoamingPeerUnlessRestricted)
{
    establish();
    auto moveB = [&](const char* address) {
        network.setFilter([address](MemoryNetwork::Packet& p) {
            if (p.from.toString().rfind("192.0.2.2:", 0) == 0)
                p.from = *io::Endpoint::parse(address);
            return true;
        });
        b.writeTun(ipv4Packet("10.0.0.2", "10.0.0.1", 30));
        ASSERT_TRUE(a.readTun());
    };
    moveB("198.51.100.7:40000");
    EXPECT_EQ(a.getValue("endpoint"), "198.51.100.7:40000");
    a.device->disableSomeRoaming();
    moveB("198.51.100.8:40001");
    EXPECT_EQ(a.getValue("endpoint"), "198.51.100.7:40000");
}

TEST_F(TwoDevices, ResponderSendsOnlyAfterInitiatorConfirms)
{
    // b answers a's initiation but must not use the new pair before a does:
    // hold back a's confirming packet and nothing of b's may leave.
    network.setFilter([](MemoryNetwork::Packet& p) {
        return !(p.from.toString().rfind("192.0.2.1:", 0) == 0 && uint8_t(p.bytes[0]) == kTransportType);
    });
    a.writeTun(ipv4Packet("10.0.0.1", "10.0.0.2", 10));
    ASSERT_TRUE(waitUntil([&] { return network.sentOfType(2) == 1; }));
    b.writeTun(ipv4Packet("10.0.0.2", "10.0.0.1", 10));
    std::this_thread::sleep_for(200ms);
    size_t fromB = 0;
    for (auto& p : network.sent())
        fromB += p.from.toString().rfind("192.0.2.2:", 0) == 0 && uint8_t(p.bytes[0]) == kTransportType;
    EXPECT_EQ(fromB, 0u);
    EXPECT_FALSE(a.readTun(100));
    // Once a's data gets through, b's staged packet follows.
    network.setFilter({});
    a.writeTun(ipv4Packet("10.0.0.1", "10.0.0.2", 10));
    EXPECT_TRUE(b.readTun());
    EXPECT_TRUE(a.readTun());
}

TEST_F(TwoDevices, CloseEndsThreadsAndReleasesTheTun)
{
    establish();
    a.device->close();
    a.device->close(); // twice is harmless
    // The engine's end of the socket pair is gone.
    char byte = 0;
    EXPECT_EQ(::send(a.tunOuter, &byte, 1, MSG_NOSIGNAL), -1);
    std::string reason;
    EXPECT_LT(a.device->rebind(reason), 0);
}

// Both sides start a handshake at the same instant: each answers the
// other's initiation and keeps its own, so both exchanges complete and data
// flows without waiting for a retry (the clock never moves here).
TEST(Simultaneous, BothInitiatingHaveASessionWithinOneRoundTrip)
{
    NodePair pair(true);
    ASSERT_TRUE(pair.peered);
    auto& network = pair.network;
    auto& a = pair.a;
    auto& b = pair.b;
    std::mutex mutex;
    std::vector<MemoryNetwork::Packet> held;
    network.setFilter([&](MemoryNetwork::Packet& p) {
        if (uint8_t(p.bytes[0]) != 1)
            return true;
        std::lock_guard lock(mutex);
        held.push_back(p);
        return false;
    });
    ASSERT_EQ(a.device->up(), 0);
    ASSERT_EQ(b.device->up(), 0);
    const auto toB = ipv4Packet("10.0.0.1", "10.0.0.2", 40, 0x1b);
    const auto toA = ipv4Packet("10.0.0.2", "10.0.0.1", 40, 0x1a);
    a.writeTun(toB);
    b.writeTun(toA);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return held.size() == 2;
    }));
    // The two initiations cross on the wire.
    for (auto& p : held)
        network.inject(p);
    auto got = b.readTun();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, toB);
    got = a.readTun();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, toA);
    // And the sessions keep working both ways.
    for (int i = 0; i < 3; ++i) {
        a.writeTun(toB);
        b.writeTun(toA);
        EXPECT_TRUE(b.readTun());
        EXPECT_TRUE(a.readTun());
    }
    EXPECT_EQ(network.sentOfType(1), 2u);
}

// Peers whose packets can never leave must not take the buffers the
// working peer needs: neither the ones that cannot start a handshake (no
// endpoint, or no private key on the device) nor those whose handshakes go
// unanswered.
TEST(SharedPool, StuckPeersLeaveRoomForAWorkingOne)
{
    enum class Stuck { kNoEndpoint, kNoPrivateKey, kNoAnswer };
    for (const Stuck stuck : {Stuck::kNoEndpoint, Stuck::kNoPrivateKey, Stuck::kNoAnswer}) {
        SCOPED_TRACE(int(stuck));
        NodePair pair;
        ASSERT_TRUE(pair.peered);
        auto& a = pair.a;
        auto& b = pair.b;
        for (int i = 0; i < 6; ++i) {
            const auto key = wg::x25519_public_key(wg::x25519_generate_private());
            std::string request = "public_key=" + hexKey(key) + "\nallowed_ip=10.1." + std::to_string(i) + ".0/24\n";
            if (stuck != Stuck::kNoEndpoint)
                request += "endpoint=198.51.100." + std::to_string(i + 1) + ":51820\n"; // nobody there
            ASSERT_EQ(a.device->set(request).code, 0);
        }
        if (stuck == Stuck::kNoPrivateKey)
            ASSERT_EQ(a.device->set("private_key=" + std::string(64, '0') + "\n").code, 0);
        ASSERT_EQ(a.device->up(), 0);
        ASSERT_EQ(b.device->up(), 0);

        // Several times the pool's worth of traffic for the stuck peers.
        int written = 0;
        for (int i = 0; i < 6000 && written < 4000; ++i) {
            const auto packet = ipv4Packet("10.0.0.1", ("10.1." + std::to_string(i % 6) + ".9").c_str(), 100);
            if (::send(a.tunOuter, packet.data(), packet.size(), MSG_DONTWAIT) > 0)
                ++written;
            else
                std::this_thread::sleep_for(1ms);
        }
        const size_t slots = 1024; // the fixture's pool
        EXPECT_TRUE(waitUntil([&] { return a.device->stagedSlots() <= slots / 4; })) << a.device->stagedSlots();
        if (stuck != Stuck::kNoAnswer)
            EXPECT_TRUE(waitUntil([&] { return a.device->stagedSlots() == 0; })) << a.device->stagedSlots();

        if (stuck == Stuck::kNoPrivateKey)
            ASSERT_EQ(a.device->set("private_key=" + wg::to_hex(a.privateKey.span()) + "\n").code, 0);
        const auto there = ipv4Packet("10.0.0.1", "10.0.0.2", 60, 0x11);
        a.writeTun(there);
        auto got = b.readTun();
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, there);
        const auto back = ipv4Packet("10.0.0.2", "10.0.0.1", 60, 0x22);
        b.writeTun(back);
        got = a.readTun();
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, back);
    }
}

} // namespace
