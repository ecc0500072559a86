#include "platform/netext/common/base64.h"
#include "platform/netext/common/frame_codec.h"
#include "platform/netext/common/network_settings.h"
#include "platform/netext/common/service_protocol.h"
#include "platform/netext/service/tunnel_network.h"

#include <gtest/gtest.h>

using namespace kelvo::netext;

TEST(WireFormat, DecodesRequestsAndRefusesBadOnes)
{
    struct Case {
        const char* body;
        bool accepted;
    };
    const Case cases[] = {
        {R"({"id":1,"op":"list"})", true},
        {R"({"id":2,"op":"start","name":"home","sessionBus":"unix:path=/run/user/1000/bus"})", true},
        {R"({"id":3,"op":"message","name":"home","data":"AQ=="})", true},
        {R"({"id":3,"op":"message","name":"home","data":""})", true}, // an empty message is a message
        {R"({"id":4,"op":"save","configuration":{"name":"home","extension":"Burrowgate","providerConfiguration":{"payload":{"data":"e30="}}}})", true},
        {"", false},
        {"{", false},
        {R"({"id":-1,"op":"list"})", false},
        {R"({"id":1.5,"op":"list"})", false},
        {R"({"id":1,"op":"stop"})", false},                          // no name
        {R"({"id":1,"op":"stop","name":"a\nb"})", false},             // control character
        {R"({"id":1,"op":"start","name":"a","sessionBus":"\u0001"})", false},
        {R"({"id":1,"op":"message","name":"a","data":"AQ"})", false}, // unpadded Base64
        {R"({"id":1,"op":"save","configuration":{"name":"a","extension":".hidden","providerConfiguration":{}}})", false},
        {R"({"id":1,"op":"save","configuration":{"name":"a","extension":"x","providerConfiguration":{"p":{"data":"AA==","string":"x"}}}})", false},
        {R"({"id":1,"op":"save","configuration":{"name":"a","extension":"x","providerConfiguration":{"p":7}}})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(std::holds_alternative<ServiceRequest>(decodeServiceRequest(c.body)), c.accepted);
    }
    const std::string bigMessage = R"({"id":1,"op":"message","name":"a","data":")" + base64Encode(Bytes(kMaxMessageBytes + 1, 1)) + "\"}";
    EXPECT_FALSE(std::holds_alternative<ServiceRequest>(decodeServiceRequest(bigMessage)));
}

TEST(WireFormat, ProviderConfigurationKeepsBytesApartFromText)
{
    TunnelConfiguration configuration{"home", {{"payload", Bytes{0x7B, 0x00, 0xFF}}, {"note", std::string("text")}}, "Burrowgate"};
    auto back = tunnelConfigurationFromJson(nlohmann::json::parse(tunnelConfigurationToJson(configuration).dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, configuration);
    EXPECT_TRUE(std::holds_alternative<Bytes>(back->providerConfiguration.at("payload")));
    EXPECT_TRUE(std::holds_alternative<std::string>(back->providerConfiguration.at("note")));
}

TEST(WireFormat, FramesSplitAcrossReadsAndRefuseOversizedLengths)
{
    const std::string frames = encodeFrame("first") + encodeFrame("") + encodeFrame("third");
    FrameReader reader;
    std::vector<std::string> seen;
    for (char c : frames) {
        reader.append(&c, 1);
        std::string body;
        while (reader.next(body) == FrameReader::Result::Frame)
            seen.push_back(body);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "", "third"}));

    FrameReader oversized;
    const std::string header = encodeFrame(std::string(kMaxFrameBytes + 1, 'x')).substr(0, 4);
    oversized.append(header.data(), header.size());
    std::string body;
    EXPECT_EQ(oversized.next(body), FrameReader::Result::Oversized);
}

TEST(WireFormat, NetworkSettingsRoundTripAndMasksReadAsPrefixes)
{
    NetworkSettings settings;
    settings.tunnelRemoteAddress = "127.0.0.1";
    settings.ipv4 = Ipv4Settings{{"10.0.0.2"}, {"255.255.255.255"}, {{"10.0.0.2", "255.255.255.255", "10.0.0.2"}, {"0.0.0.0", "0.0.0.0", std::nullopt}}, {}};
    settings.ipv6 = Ipv6Settings{{"fd00::2"}, {120}, {{"fd00::2", 128, "fd00::2"}, {"::", 0, std::nullopt}}, {}};
    settings.dns = DnsSettings{{"10.64.0.1"}, {}, std::vector<std::string>{""}};
    settings.mtu = 1380;
    EXPECT_EQ(networkSettingsFromJson(nlohmann::json::parse(networkSettingsToJson(settings).dump())), settings);

    EXPECT_EQ(prefixLengthOfMask("255.255.255.255"), 32);
    EXPECT_EQ(prefixLengthOfMask("255.255.255.0"), 24);
    EXPECT_EQ(prefixLengthOfMask("0.0.0.0"), 0);
    EXPECT_EQ(prefixLengthOfMask("255.0.255.0"), std::nullopt);
    EXPECT_EQ(prefixLengthOfMask("300.0.0.0"), std::nullopt);
}

TEST(WireFormat, Base64IsStrict)
{
    EXPECT_EQ(base64Decode("AQI="), (Bytes{1, 2}));
    EXPECT_EQ(base64Decode(""), Bytes{});
    for (const char* bad : {"AQI", "A=QI", "AQ I", "AQ==AQ==", "****"})
        EXPECT_FALSE(base64Decode(bad)) << bad;
}
