/*
 * Table-driven checks of Endpoint text parsing and printing, plus equality and the wire size of
 * address and port.
 */
#include "engine/io/endpoint.h"

#include <gtest/gtest.h>

using kelvo::io::Endpoint;

TEST(Endpoint, ParsesAndPrintsBothFamilies)
{
    struct Case {
        const char* text;
        const char* printed; // nullptr: rejected
    };
    const Case cases[] = {
        {"192.0.2.1:51820", "192.0.2.1:51820"},
        {"[2001:db8::1]:443", "[2001:db8::1]:443"},
        {"[::ffff:192.0.2.7]:9", "192.0.2.7:9"}, // mapped form means the IPv4 peer
        {"0.0.0.0:0", "0.0.0.0:0"},
        {"192.0.2.1", nullptr},
        {"192.0.2.1:65536", nullptr},
        {"192.0.2.1:", nullptr},
        {"2001:db8::1:80", nullptr}, // IPv6 needs brackets
        {"[2001:db8::1]80", nullptr},
        {"example.com:80", nullptr},
        {"1.2.3.4:5x", nullptr},
    };
    for (const auto& c : cases) {
        auto e = Endpoint::parse(c.text);
        if (c.printed == nullptr) {
            EXPECT_FALSE(e) << c.text;
        } else {
            ASSERT_TRUE(e) << c.text;
            EXPECT_EQ(e->toString(), c.printed);
            // The printed form must parse back to an equal endpoint, including the IPv4-mapped
            // case that prints as plain IPv4.
            EXPECT_EQ(Endpoint::parse(e->toString()), e) << c.text;
        }
    }
}

TEST(Endpoint, EqualityTakesPortAndAddress)
{
    EXPECT_EQ(Endpoint::parse("10.0.0.1:1"), Endpoint::parse("10.0.0.1:1"));
    EXPECT_NE(Endpoint::parse("10.0.0.1:1"), Endpoint::parse("10.0.0.1:2"));
    EXPECT_NE(Endpoint::parse("10.0.0.1:1"), Endpoint::parse("10.0.0.2:1"));
    // Address bytes plus a two-byte port: 4 + 2 for IPv4, 16 + 2 for IPv6.
    EXPECT_EQ(Endpoint::parse("10.0.0.1:1")->addressAndPortBytes().size(), 6u);
    EXPECT_EQ(Endpoint::parse("[::1]:1")->addressAndPortBytes().size(), 18u);
}
