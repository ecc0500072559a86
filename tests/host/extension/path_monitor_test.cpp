// The path monitor against the real kernel, in a network namespace of the
// test's own: which link, address and route changes reach the engine as a
// path change, and which do not.
#include "host/extension/adapter/path_monitor.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace kelvo::adapter;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kMark = 0x4b56;

bool sh(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class PathMonitorTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Every thread this process makes later shares the new namespace.
        // No link-local addresses: they would turn up a second later, on
        // links of their own choosing, in the middle of a case.
        isolated = ::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0 && sh("ip link set lo up") &&
                   sh("sysctl -qw net.ipv6.conf.default.addr_gen_mode=1");
    }

    void SetUp() override
    {
        if (!isolated)
            GTEST_SKIP() << "needs root for a network namespace";
        // Two uplinks and an unrelated link, each a veth pair whose far end
        // stays here too, and a stand-in for the tunnel's own interface.
        for (const char* link : {"up1", "up2", "other", "tun"})
            ASSERT_TRUE(sh(std::string("ip link add ") + link + " type veth peer name " + link + "p && ip link set " +
                           link + " up && ip link set " + link + "p up"));
        ASSERT_TRUE(sh("ip addr add 10.1.0.2/24 dev up1 && ip addr add 10.2.0.2/24 dev up2"));
        ASSERT_TRUE(sh("ip route add default via 10.1.0.1 dev up1"));
        // What the tunnel's own routing looks like: unmarked traffic into it.
        ASSERT_TRUE(sh("ip route add default dev tun table 77 && ip rule add not fwmark 0x4b56 lookup 77"));
    }

    void TearDown() override
    {
        if (!isolated)
            return;
        sh("ip rule del not fwmark 0x4b56 lookup 77");
        for (const char* link : {"up1", "up2", "other", "tun"})
            sh(std::string("ip link del ") + link);
    }

    void startFollowing()
    {
        PathMonitor::Options options;
        options.onPathChange = [this] { ++changes; };
        options.lookup = [this](const IpAddress& destination) {
            ++lookups;
            return lookupNetworkPath(destination, kMark);
        };
        options.settle = 50ms;
        options.longest = 300ms;
        monitor = std::make_unique<PathMonitor>(options);
        monitor->follow({*IpAddress::parse("192.0.2.1")}, static_cast<int>(::if_nametoindex("tun")));
        lookups = 0;
    }

    // Long enough for a settled burst to have been looked at on a busy machine.
    static void letItSettle() { std::this_thread::sleep_for(800ms); }

    static inline bool isolated = false;
    std::atomic<int> changes{0};
    std::atomic<int> lookups{0};
    std::unique_ptr<PathMonitor> monitor;
};

} // namespace

TEST_F(PathMonitorTest, LooksUpThePathTheMarkedPacketsTake)
{
    const auto path = lookupNetworkPath(*IpAddress::parse("192.0.2.1"), kMark);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->outputInterface, static_cast<int>(::if_nametoindex("up1")));
    EXPECT_EQ(path->source, *IpAddress::parse("10.1.0.2"));
    EXPECT_EQ(path->gateway, *IpAddress::parse("10.1.0.1"));
    // Unmarked packets go into the tunnel: the mark is what is asked about.
    const auto unmarked = lookupNetworkPath(*IpAddress::parse("192.0.2.1"), 0);
    ASSERT_TRUE(unmarked);
    EXPECT_EQ(unmarked->outputInterface, static_cast<int>(::if_nametoindex("tun")));
    EXPECT_FALSE(lookupNetworkPath(*IpAddress::parse("fd00:99::1"), kMark)); // no IPv6 route
}

TEST_F(PathMonitorTest, ChangesThatLeaveThePathAloneReportNothing)
{
    startFollowing();
    const struct {
        const char* what;
        const char* command;
    } cases[] = {
        {"an address on an unrelated link", "ip addr add 10.9.0.2/24 dev other"},
        {"an unrelated link flapping", "ip link set other down && ip link set other up"},
        {"a second address on the uplink", "ip addr add 10.1.0.77/24 dev up1"},
        {"the uplink's route gone and back", "ip route del default && ip route add default via 10.1.0.1 dev up1"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(sh(c.command)) << c.what;
        letItSettle();
        EXPECT_EQ(changes, 0) << c.what;
    }
    EXPECT_GT(lookups, 0); // it did look
}

TEST_F(PathMonitorTest, TheTunnelsOwnInterfaceIsNotEvenLookedAt)
{
    startFollowing();
    ASSERT_TRUE(sh("ip addr add 10.0.0.2/32 dev tun && ip route add 10.0.0.0/24 dev tun && ip link set tun mtu 1380"));
    letItSettle();
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(changes, 0);
}

TEST_F(PathMonitorTest, AnUplinkChangeIsReportedOncePerBurst)
{
    const struct {
        const char* what;
        const char* command;
    } cases[] = {
        {"the uplink's address changes",
         "ip addr del 10.1.0.2/24 dev up1 && ip addr add 10.1.0.3/24 dev up1 && "
         "ip route replace default via 10.1.0.1 dev up1"},
        {"the default route moves to the second uplink", "ip route replace default via 10.2.0.1 dev up2"},
        {"the next hop changes", "ip route replace default via 10.2.0.9 dev up2"},
    };
    startFollowing();
    int expected = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(sh(c.command)) << c.what;
        letItSettle();
        EXPECT_EQ(changes, ++expected) << c.what;
    }
}
