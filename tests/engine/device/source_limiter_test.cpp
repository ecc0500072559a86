#include "engine/device/source_limiter.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace std::chrono_literals;

namespace {

io::Endpoint at(const char* text) { return *io::Endpoint::parse(text); }

TEST(SourceLimiter, EachAddressHasItsOwnBucketWhateverItsPort)
{
    device::SourceLimiter limiter(10, 3, 100);
    const wg::Nanos t0 = 1000s;
    int passed = 0;
    for (int port = 1; port <= 10; ++port)
        passed += limiter.allow(at(("192.0.2.1:" + std::to_string(port)).c_str()), t0);
    EXPECT_EQ(passed, 3); // the burst, then nothing
    EXPECT_TRUE(limiter.allow(at("192.0.2.2:1"), t0));
    // Tokens come back at the rate: one per 100 ms.
    EXPECT_FALSE(limiter.allow(at("192.0.2.1:1"), t0 + 50ms));
    EXPECT_TRUE(limiter.allow(at("192.0.2.1:1"), t0 + 150ms));
    // IPv6 sources share a bucket per /64.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(limiter.allow(at(("[2001:db8::" + std::to_string(i + 1) + "]:1").c_str()), t0));
    EXPECT_FALSE(limiter.allow(at("[2001:db8::ffff]:1"), t0));
    EXPECT_TRUE(limiter.allow(at("[2001:db8:0:1::1]:1"), t0));
}

TEST(SourceLimiter, FullTableRefusesNewSourcesUntilBucketsRefill)
{
    device::SourceLimiter limiter(1, 1, 2);
    const wg::Nanos t0 = 1000s;
    EXPECT_TRUE(limiter.allow(at("192.0.2.1:1"), t0));
    EXPECT_TRUE(limiter.allow(at("192.0.2.2:1"), t0));
    EXPECT_FALSE(limiter.allow(at("192.0.2.3:1"), t0));
    // Once the others' buckets are full again they are forgotten.
    EXPECT_TRUE(limiter.allow(at("192.0.2.3:1"), t0 + 2s));
}

} // namespace
