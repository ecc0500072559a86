// The protocol timers of a running engine, driven by a manual clock.
#include "device_fixture.h"

#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <thread>

using namespace kelvo;
using namespace kelvo::testing;
using namespace std::chrono_literals;

namespace {

constexpr uint8_t kInitiationType = 1;
constexpr uint8_t kTransportType = 4;

bool waitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventDeadlineMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

size_t keepalivesFrom(const MemoryNetwork& network, const std::string& host)
{
    size_t n = 0;
    for (auto& p : network.sent())
        n += p.from.toString().rfind(host + ":", 0) == 0 && uint8_t(p.bytes[0]) == kTransportType && p.bytes.size() == 32;
    return n;
}

class Timers : public ::testing::Test {
protected:
    void connect(int keepaliveA = 0)
    {
        ASSERT_EQ(a.setPeer(b, "10.0.0.2/32", true, keepaliveA), "0");
        ASSERT_EQ(b.setPeer(a, "10.0.0.1/32", false), "0");
        ASSERT_EQ(b.device->up(), 0);
        ASSERT_EQ(a.device->up(), 0);
    }
    void tick(wg::Nanos by)
    {
        clock.advance(by);
        a.device->runTimers();
        b.device->runTimers();
    }
    void exchange()
    {
        a.writeTun(ipv4Packet("10.0.0.1", "10.0.0.2", 50));
        ASSERT_TRUE(b.readTun());
    }

    MemoryNetwork network;
    ManualClock clock;
    Node a{network, "192.0.2.1", clock};
    Node b{network, "192.0.2.2", clock};
};

TEST_F(Timers, HandshakeRetriesUntilAttemptTimeThenGivesUp)
{
    // b never answers.
    network.setFilter([](MemoryNetwork::Packet& p) { return p.to.toString().rfind("192.0.2.2:", 0) != 0; });
    connect();
    a.writeTun(ipv4Packet("10.0.0.1", "10.0.0.2", 50));
    ASSERT_TRUE(waitUntil([&] { return network.sentOfType(kInitiationType) == 1; }));
    // Before REKEY_TIMEOUT nothing new; after it (plus jitter) one retry each time.
    tick(4900ms);
    EXPECT_EQ(network.sentOfType(kInitiationType), 1u);
    for (int i = 0; i < 40; ++i)
        tick(5400ms);
    // 90 s of attempts at 5 s each: 18 initiations, then silence.
    EXPECT_EQ(network.sentOfType(kInitiationType), 18u);
    const auto before = network.sentOfType(kInitiationType);
    tick(60s);
    EXPECT_EQ(network.sentOfType(kInitiationType), before);
    // New traffic starts a fresh attempt.
    a.writeTun(ipv4Packet("10.0.0.1", "10.0.0.2", 50));
    EXPECT_TRUE(waitUntil([&] { return network.sentOfType(kInitiationType) == before + 1; }));
}

TEST_F(Timers, PersistentKeepaliveStartsAtOnceAndRepeats)
{
    connect(25);
    // Coming up with a persistent keepalive reaches out without any traffic.
    ASSERT_TRUE(waitUntil([&] { return network.sentOfType(kInitiationType) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return keepalivesFrom(network, "192.0.2.1") == 1; }));
    tick(24s);
    EXPECT_EQ(keepalivesFrom(network, "192.0.2.1"), 1u);
    tick(1100ms);
    EXPECT_TRUE(waitUntil([&] { return keepalivesFrom(network, "192.0.2.1") == 2; }));
}

TEST_F(Timers, PersistentKeepaliveIsDueWhenNothingWasSentThoughPacketsArrive)
{
    // b keeps a's inbound busy with its own keepalives every 10 s; a, which
    // sends nothing else, must still send one every 25 s.
    ASSERT_EQ(a.setPeer(b, "10.0.0.2/32", true, 25), "0");
    ASSERT_EQ(b.setPeer(a, "10.0.0.1/32", true, 10), "0");
    ASSERT_EQ(b.device->up(), 0);
    ASSERT_EQ(a.device->up(), 0);
    ASSERT_TRUE(waitUntil([&] { return keepalivesFrom(network, "192.0.2.1") >= 1; }));
    ASSERT_TRUE(waitUntil([&] { return keepalivesFrom(network, "192.0.2.2") >= 1; }));
    const size_t before = keepalivesFrom(network, "192.0.2.1");
    for (int second = 1; second <= 25; ++second) {
        const std::string received = a.getValue("rx_bytes");
        tick(1s);
        if (second % 10 == 0) // b's keepalive has reached a before time moves on
            ASSERT_TRUE(waitUntil([&] { return a.getValue("rx_bytes") != received; })) << second;
    }
    EXPECT_TRUE(waitUntil([&] { return keepalivesFrom(network, "192.0.2.1") > before; }));
}

TEST_F(Timers, PassiveKeepaliveAnswersDataAfterTenSeconds)
{
    connect();
    exchange();
    const size_t before = keepalivesFrom(network, "192.0.2.2");
    tick(9s);
    EXPECT_EQ(keepalivesFrom(network, "192.0.2.2"), before);
    tick(1100ms);
    EXPECT_TRUE(waitUntil([&] { return keepalivesFrom(network, "192.0.2.2") == before + 1; }));
}

TEST_F(Timers, RekeysAfterTimeAndWhenPeerGoesQuiet)
{
    connect();
    exchange();
    ASSERT_EQ(network.sentOfType(kInitiationType), 1u);
    const auto handshakeTime = [&] {
        return a.getValue("last_handshake_time_sec") + "." + a.getValue("last_handshake_time_nsec");
    };
    const std::string firstHandshake = handshakeTime();
    // From here on a hears no data or keepalive from b, only handshake
    // answers: b's passive keepalive, due at once after the jump below,
    // would otherwise reach a at a moment the threads decide.
    network.setFilter([](MemoryNetwork::Packet& p) {
        return !(p.to.toString().rfind("192.0.2.1:", 0) == 0 && uint8_t(p.bytes[0]) == kTransportType);
    });
    // Sending on a pair older than REKEY_AFTER_TIME starts a new handshake.
    tick(121s);
    exchange();
    EXPECT_TRUE(waitUntil([&] { return network.sentOfType(kInitiationType) == 2; }));
    ASSERT_TRUE(waitUntil([&] { return handshakeTime() != firstHandshake; }));
    // Data sent and nothing heard for KEEPALIVE + REKEY_TIMEOUT: new handshake.
    tick(6s);
    a.writeTun(ipv4Packet("10.0.0.1", "10.0.0.2", 50));
    ASSERT_TRUE(b.readTun());
    const size_t before = network.sentOfType(kInitiationType);
    tick(16s);
    EXPECT_TRUE(waitUntil([&] { return network.sentOfType(kInitiationType) > before; }));
}

TEST_F(Timers, KeysAreZeroedAfterThreeRejectIntervals)
{
    connect();
    exchange();
    network.setFilter([](MemoryNetwork::Packet&) { return false; });
    auto peer = a.device->findPeer(b.publicKey);
    ASSERT_TRUE(peer);
    for (int i = 0; i < 53; ++i)
        tick(10s); // 530 s
    {
        std::lock_guard lock(peer->mutex);
        EXPECT_TRUE(peer->current);
    }
    tick(11s);
    std::lock_guard lock(peer->mutex);
    EXPECT_FALSE(peer->current);
    EXPECT_FALSE(peer->previous);
    EXPECT_FALSE(peer->next);
}

// A suspend seen from the engine: its clock (the boot clock, which counts
// the sleep) jumps while none of its threads ran. The first packet after it
// starts a new handshake and never leaves under a key past its lifetime.
TEST_F(Timers, TheFirstPacketAfterASuspendRekeysAndNoOldKeyIsUsed)
{
    // The receiver indices of the transport packets a sent, in order.
    const auto indicesFromA = [&] {
        std::vector<uint32_t> indices;
        for (auto& p : network.sent()) {
            if (p.from.toString().rfind("192.0.2.1:", 0) != 0 || uint8_t(p.bytes[0]) != kTransportType)
                continue;
            uint32_t index = 0;
            std::memcpy(&index, p.bytes.data() + 4, sizeof index);
            indices.push_back(index);
        }
        return indices;
    };
    connect();
    exchange();
    const auto before = indicesFromA();
    ASSERT_FALSE(before.empty());
    const std::set<uint32_t> oldIndices(before.begin(), before.end());
    ASSERT_EQ(network.sentOfType(kInitiationType), 1u);

    clock.advance(181s); // past the time after which a key must be rejected; no timer ran
    a.writeTun(ipv4Packet("10.0.0.1", "10.0.0.2", 60));
    ASSERT_TRUE(b.readTun()) << "the packet after the resume never arrived";
    EXPECT_EQ(network.sentOfType(kInitiationType), 2u);
    const auto after = indicesFromA();
    for (size_t i = before.size(); i < after.size(); ++i)
        EXPECT_FALSE(oldIndices.count(after[i])) << "a packet left under the key from before the suspend";
}

} // namespace
