// The C exports as a caller sees them: handles, log lines, rebinding.
#include "engine/bridge/bridge_logger.h"
#include "engine/bridge/bridge_testing.h"
#include "engine/bridge/version.h"
#include "engine/bridge/wireguard_bridge.h"

#include <cerrno>
#include <fcntl.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A configuration the bridge accepts: a 64-character hexadecimal private key and listen_port=0.
const std::string kConfig = "private_key=" + std::string(63, '1') + "8\nlisten_port=0\n";

struct Line {
    int level;
    std::string text;
    // Arrival time of the line, used to measure the spacing between retry lines.
    std::chrono::steady_clock::time_point at;
};

struct Captured {
    std::mutex mutex;
    std::condition_variable added;
    std::vector<Line> lines;
};

// Logger callback given to wgSetLogger. It appends each line under the lock and wakes waiters only
// after releasing it.
void capture(void* context, int level, const char* message)
{
    auto* c = static_cast<Captured*>(context);
    {
        std::lock_guard lock(c->mutex);
        c->lines.push_back({level, message, std::chrono::steady_clock::now()});
    }
    c->added.notify_all();
}

// A socket pair stands in for the tunnel descriptor the system would give.
struct TunPair {
    // Both ends are real open descriptors, so the bridge's dup of one of them succeeds.
    TunPair() { ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds); }
    ~TunPair()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int fds[2] = {-1, -1};
};

// Opens once, so the instance comes up, and fails every rebind.
class BindingThatNeverRebinds final : public kelvo::io::Binding {
public:
    // The first open reports port 40000 so that turning on succeeds; every later open, that is
    // each rebind, fails with -EADDRNOTAVAIL.
    int open(uint16_t) override { return opened_++ == 0 ? 40000 : -EADDRNOTAVAIL; }
    void close() override
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        wake_.notify_all();
    }
    int setFwmark(uint32_t) override { return 0; }
    size_t receivePaths() const override { return 1; }
    // Blocks until close is called, then resets the flag and returns -ECANCELED, so each receive
    // returns only once the bridge closes the binding.
    int receive(size_t, std::span<kelvo::io::Datagram>) override
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return closed_; });
        closed_ = false;
        return -ECANCELED;
    }
    int send(const kelvo::io::Endpoint&, std::span<const kelvo::io::Datagram>) override { return -ENETUNREACH; }

private:
    int opened_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool closed_ = false;
};

class Bridge : public ::testing::Test {
protected:
    void SetUp() override { wgSetLogger(&captured, capture); }
    void TearDown() override
    {
        // Handles 0 to 7 cover every instance a test turns on; turning off an unused handle does
        // nothing.
        for (int32_t h = 0; h < 8; ++h)
            wgTurnOff(h);
        wgSetLogger(nullptr, nullptr);
        // Restores the default binding factory so later tests use real sockets.
        kelvo::bridge::setBindingFactory({});
    }
    std::vector<Line> lines()
    {
        std::lock_guard lock(captured.mutex);
        return captured.lines;
    }
    Captured captured;
    TunPair tun;
};

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST_F(Bridge, DescriptorThatIsNotOpenFailsAtDup)
{
    // 987654 is expected not to be an open descriptor, so the dup error is the only line logged.
    EXPECT_EQ(wgTurnOn(kConfig.c_str(), 987654), -1);
    const auto got = lines();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].level, 1);
    EXPECT_TRUE(startsWith(got[0].text, "Unable to dup tun fd: ")) << got[0].text;
}

TEST_F(Bridge, RejectedConfigurationLeavesNoHandle)
{
    EXPECT_EQ(wgTurnOn("private_key=nothex\n", tun.fds[1]), -1);
    const auto got = lines();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].level, 0);
    EXPECT_EQ(got[0].text, "Attaching to interface");
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[1].level, 1);
    EXPECT_TRUE(startsWith(got[1].text, "Unable to set IPC settings: ")) << got[1].text;
    // A failed turn-on hands out no handle, so handle 0 is still free for the next successful
    // turn-on.
    EXPECT_EQ(wgGetConfig(0), nullptr);
    // The caller's descriptor stays open: the bridge only closed its duplicate.
    EXPECT_EQ(::fcntl(tun.fds[1], F_GETFD) >= 0, true);
    EXPECT_EQ(wgTurnOn(kConfig.c_str(), tun.fds[1]), 0);
}

TEST_F(Bridge, HandlesCountFromZeroAndAreReused)
{
    TunPair second;
    ASSERT_EQ(wgTurnOn(kConfig.c_str(), tun.fds[1]), 0);
    ASSERT_EQ(wgTurnOn(kConfig.c_str(), second.fds[1]), 1);
    // "Device started" is the last line logged after a successful turn-on.
    EXPECT_EQ(lines().back().text, "Device started");
    wgTurnOff(0);
    EXPECT_EQ(wgGetConfig(0), nullptr);
    // The freed handle 0 is the lowest free one, so it is handed out again while handle 1 is still
    // in use.
    EXPECT_EQ(wgTurnOn(kConfig.c_str(), tun.fds[1]), 0);

    char* config = wgGetConfig(1);
    ASSERT_NE(config, nullptr);
    const std::string text = config;
    // wgGetConfig returns memory that the caller releases with free.
    std::free(config);
    EXPECT_TRUE(startsWith(text, "private_key=")) << text;
    EXPECT_NE(text.find("listen_port="), std::string::npos);
    // The configuration text ends with errno=0 and a blank line, which are its last nine
    // characters.
    EXPECT_EQ(text.substr(text.size() - 9), "errno=0\n\n");

    // A bad set keeps the instance and reports the protocol's code.
    EXPECT_EQ(wgSetConfig(1, "listen_port=x\n"), -EINVAL);
    EXPECT_TRUE(startsWith(lines().back().text, "Unable to set IPC settings: "));
    // The instance survives the bad set: a valid set on the same handle succeeds afterwards.
    EXPECT_EQ(wgSetConfig(1, "fwmark=0\n"), 0);
    EXPECT_NE(wgGetConfig(1), nullptr);
}

TEST_F(Bridge, UnusedHandlesDoNothing)
{
    for (int32_t h : {0, 5, -1, 2147483647}) {
        // Setting on an unused handle returns 0 rather than an error, and none of these calls logs
        // a line.
        EXPECT_EQ(wgSetConfig(h, "garbage"), 0);
        EXPECT_EQ(wgGetConfig(h), nullptr);
        wgTurnOff(h);
        wgBumpSockets(h);
        wgDisableSomeRoamingForBrokenMobileSemantics(h);
    }
    EXPECT_TRUE(lines().empty());
}

TEST_F(Bridge, WithoutCallbackNothingIsDeliveredAndNothingFails)
{
    wgSetLogger(nullptr, nullptr);
    // Without a logger, the failing and the succeeding turn-on return the same codes as before;
    // only nothing is captured.
    EXPECT_EQ(wgTurnOn(kConfig.c_str(), 987654), -1);
    EXPECT_EQ(wgTurnOn(kConfig.c_str(), tun.fds[1]), 0);
    EXPECT_TRUE(lines().empty());
}

TEST_F(Bridge, MessageWithNulByteArrivesEmpty)
{
    // The string_view holds 8 bytes with a NUL inside. The whole message is expected to arrive as
    // an empty line, not cut off at the NUL.
    kelvo::bridge::logLine(1, std::string_view("bad\0line", 8));
    kelvo::bridge::logLine(0, "fine");
    const auto got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, "");
    EXPECT_EQ(got[1].text, "fine");
}

TEST_F(Bridge, BumpSocketsReturnsAtOnceThenGivesUpAfterTenTries)
{
    kelvo::bridge::setBindingFactory([] { return std::make_unique<BindingThatNeverRebinds>(); });
    ASSERT_EQ(wgTurnOn(kConfig.c_str(), tun.fds[1]), 0);
    const size_t before = lines().size();
    const auto start = std::chrono::steady_clock::now();
    wgBumpSockets(0);
    // wgBumpSockets must return within 200 ms, so the rebind retries run after it has returned.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
    {
        std::unique_lock lock(captured.mutex);
        // Ten failed tries plus the give-up line make 11 new lines after the count taken before
        // the bump.
        ASSERT_TRUE(captured.added.wait_for(lock, 10s, [&] { return captured.lines.size() >= before + 11; }));
    }
    const auto got = lines();
    for (int n = 1; n <= 10; ++n) {
        const Line& line = got[before + size_t(n) - 1];
        EXPECT_EQ(line.level, 1);
        EXPECT_TRUE(startsWith(line.text, "Unable to update bind, try " + std::to_string(n) + ": ")) << line.text;
        if (n > 1)
            EXPECT_GE(line.at - got[before + size_t(n) - 2].at, 450ms);
    }
    EXPECT_EQ(got[before + 10].text, "Gave up trying to update bind; tunnel is likely dysfunctional");
}

TEST(BridgeVersion, PseudoVersionsShortenToTheirCommit)
{
    struct Case {
        const char* version;
        const char* shown;
    };
    // When a version has exactly three dash-separated parts and the last part is 12 characters
    // long, that part is shown as its first 7 characters. Shorter last parts or a fourth part
    // leave the version unchanged, and an empty version shows "unknown".
    const Case cases[] = {
        {"v0.1.0-20261216232500-0123456789ab", "0123456"},
        {"v0.0.0-20200101000000-abcdefabcdef", "abcdefa"},
        {"v0.1.0", "v0.1.0"},
        {"v0.1.0-rc1", "v0.1.0-rc1"},
        {"a-b-0123456789a", "a-b-0123456789a"},          // 11 characters
        {"a-b-c-0123456789ab", "a-b-c-0123456789ab"},    // four parts
        {"", "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kelvo::bridge::displayVersion(c.version), c.shown) << c.version;
    char* version = wgVersion();
    ASSERT_NE(version, nullptr);
    // wgVersion reports the built engine version in the same display form, in memory the caller
    // frees.
    EXPECT_EQ(std::string(version), kelvo::bridge::displayVersion(kelvo::bridge::builtEngineVersion()));
    std::free(version);
}

} // namespace
