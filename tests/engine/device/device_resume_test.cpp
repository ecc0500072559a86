// A suspend seen from the engine: the clock it keys its timers and key ages
// on (the boot clock, which counts the sleep) jumps while none of its
// threads ran. The first packet after it must start a new handshake and
// never leave under a key past its lifetime.
#include "device_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace kelvo;
using namespace kelvo::testing;
using namespace std::chrono_literals;

namespace {

constexpr uint8_t kInitiationType = 1;
constexpr uint8_t kTransportType = 4;

// The receiver indices of the transport packets `host` sent, in order.
std::vector<uint32_t> transportIndicesFrom(const MemoryNetwork& network, const std::string& host)
{
    std::vector<uint32_t> indices;
    for (auto& p : network.sent()) {
        if (p.from.toString().rfind(host + ":", 0) != 0 || uint8_t(p.bytes[0]) != kTransportType)
            continue;
        uint32_t index = 0;
        std::memcpy(&index, p.bytes.data() + 4, sizeof index);
        indices.push_back(index);
    }
    return indices;
}

} // namespace

TEST(Resume, TheFirstPacketAfterASuspendRekeysAndNoOldKeyIsUsed)
{
    MemoryNetwork network;
    ManualClock clock;
    Node a{network, "192.0.2.1", clock};
    Node b{network, "192.0.2.2", clock};
    ASSERT_EQ(a.setPeer(b, "10.0.0.2/32", true), "0");
    ASSERT_EQ(b.setPeer(a, "10.0.0.1/32", false), "0");
    ASSERT_EQ(b.device->up(), 0);
    ASSERT_EQ(a.device->up(), 0);
    a.writeTun(ipv4Packet("10.0.0.1", "10.0.0.2", 50));
    ASSERT_TRUE(b.readTun());
    const auto before = transportIndicesFrom(network, "192.0.2.1");
    ASSERT_FALSE(before.empty());
    const std::set<uint32_t> oldIndices(before.begin(), before.end());
    ASSERT_EQ(network.sentOfType(kInitiationType), 1u);

    // Past the time after which a key must be rejected; no timer ran.
    clock.advance(181s);
    a.writeTun(ipv4Packet("10.0.0.1", "10.0.0.2", 60));
    ASSERT_TRUE(b.readTun()) << "the packet after the resume never arrived";
    EXPECT_EQ(network.sentOfType(kInitiationType), 2u);
    const auto after = transportIndicesFrom(network, "192.0.2.1");
    for (size_t i = before.size(); i < after.size(); ++i)
        EXPECT_FALSE(oldIndices.count(after[i])) << "a packet left under the key from before the suspend";
}
