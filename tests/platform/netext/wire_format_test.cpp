/*
 * Unit tests for the wire formats shared by the service and its clients. They check which service
 * request bodies decode and which are refused, the rules for configuration names, and how
 * extension texts become well-formed UTF-8 within a byte limit. They also check that provider
 * values keep bytes apart from text through JSON, that the frame reader reassembles split input
 * and refuses oversized lengths, the network settings round trip with mask-to-prefix conversion,
 * and strict Base64. None of these tests opens a socket.
 */
#include "platform/netext/common/base64.h"
#include "platform/netext/common/frame_codec.h"
#include "platform/netext/common/network_settings.h"
#include "platform/netext/common/service_protocol.h"
#include "platform/netext/common/utf8_text.h"
#include "platform/netext/service/tunnel_network.h"

#include <gtest/gtest.h>

using namespace kelvo::netext;

TEST(WireFormat, DecodesRequestsAndRefusesBadOnes)
{
    struct Case {
        const char* body;
        bool accepted;
    };
    // Provider values are objects holding either data (Base64) or string; one with both keys, or a
    // bare number, is refused.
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
        // decodeServiceRequest returns either a ServiceRequest or a RequestDecodeError, so
        // acceptance means holding the first alternative.
        EXPECT_EQ(std::holds_alternative<ServiceRequest>(decodeServiceRequest(c.body)), c.accepted);
    }
    // Data one byte over kMaxMessageBytes is refused even though it is well-formed Base64.
    const std::string bigMessage = R"({"id":1,"op":"message","name":"a","data":")" + base64Encode(Bytes(kMaxMessageBytes + 1, 1)) + "\"}";
    EXPECT_FALSE(std::holds_alternative<ServiceRequest>(decodeServiceRequest(bigMessage)));
}

TEST(WireFormat, ConfigurationNamesAreShortWellFormedTextWithoutControls)
{
    const std::string emoji = "\xF0\x9F\x8C\x8D"; // four bytes
    struct Case {
        std::string name;
        bool valid;
    };
    // Limits are counted in bytes, not characters: kMaxNameBytes - 4 letters plus the four-byte
    // character fills the limit exactly, while kMaxNameBytes - 3 letters plus it is one byte over.
    const Case cases[] = {
        {std::string(kMaxNameBytes, 'a'), true},
        {std::string(kMaxNameBytes + 1, 'a'), false},
        {std::string(128, 'a'), false},
        {std::string(kMaxNameBytes - 4, 'a') + emoji, true},
        {std::string(kMaxNameBytes - 3, 'a') + emoji, false}, // the last character crosses the limit
        {"caf\xC3\xA9", true},
        {"", false},
        {"a\x80", false},         // a lone continuation byte
        {"\xC3", false},          // cut inside a character
        {"\xC0\xAF", false},      // overlong '/'
        {"\xED\xA0\x80", false},  // a surrogate
        {"\xF4\x90\x80\x80", false}, // beyond U+10FFFF
        {"a\x7F", false},
        {"a\xC2\x85" "b", false},    // C1 control (NEL)
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        // The size is traced rather than the name, which may hold unprintable bytes.
        SCOPED_TRACE(c.name.size());
        EXPECT_EQ(isValidConfigurationName(c.name), c.valid);
    }

    // A refused name says what a name may be, for save and for every other request.
    const std::string longName(kMaxNameBytes + 1, 'n');
    // A remove and a save whose name is one byte too long are both refused with
    // kConfigurationNameRule as the message.
    for (const auto& body : {R"({"id":1,"op":"remove","name":")" + longName + "\"}",
                             R"({"id":1,"op":"save","configuration":{"name":")" + longName
                                 + R"(","extension":"x","providerConfiguration":{}}})"}) {
        auto decoded = decodeServiceRequest(body);
        ASSERT_TRUE(std::holds_alternative<RequestDecodeError>(decoded));
        EXPECT_EQ(std::get<RequestDecodeError>(decoded).message, kConfigurationNameRule);
    }
    // Two string values, each kMaxConfigValueBytes long, make the request refused as Oversized
    // rather than as malformed.
    const std::string big = R"({"id":1,"op":"save","configuration":{"name":"a","extension":"x","providerConfiguration":{)"
        + std::string(R"("a":{"string":")") + std::string(kMaxConfigValueBytes, 'v') + R"("},)"
        + std::string(R"("b":{"string":")") + std::string(kMaxConfigValueBytes, 'v') + R"("}}}})";
    auto decoded = decodeServiceRequest(big);
    ASSERT_TRUE(std::holds_alternative<RequestDecodeError>(decoded));
    EXPECT_EQ(std::get<RequestDecodeError>(decoded).code, ServiceErrorCode::Oversized);
}

TEST(WireFormat, ExtensionTextsBecomeWellFormedUtf8WithinTheirLimit)
{
    // An error text cut at its limit in the middle of a character, and one
    // with ill-formed bytes, both serialise strictly afterwards.
    const std::string cut = std::string(1023, 'x') + "\xC3\xA9";
    auto error = providerErrorFromJson({{"domain", "d"}, {"code", 3}, {"message", cut}});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, std::string(1023, 'x'));
    EXPECT_NO_THROW((void)providerErrorToJson(error).dump());

    // A stray byte in the middle and a lead byte left at the end are each replaced by the same
    // three-byte sequence.
    EXPECT_EQ(toValidUtf8("a\xFF" "b\xC3", 100), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    // With a limit of 4, the three-byte character after ab would need 5 bytes, so it is dropped
    // rather than cut.
    EXPECT_EQ(toValidUtf8("ab\xE2\x82\xAC", 4), "ab");
    // A surrogate and an overlong sequence also come out as valid UTF-8.
    EXPECT_TRUE(isValidUtf8(toValidUtf8("\xED\xA0\x80\xC0\xAF", 100)));
}

TEST(WireFormat, ProviderConfigurationKeepsBytesApartFromText)
{
    // The payload holds a zero byte and a high byte; after a JSON round trip it must still be
    // Bytes and the note must still be a string.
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
    // Feeding one byte at a time forces every header and body to be split across reads; the inner
    // loop drains each frame as it completes, the empty one included.
    for (char c : frames) {
        reader.append(&c, 1);
        std::string body;
        while (reader.next(body) == FrameReader::Result::Frame)
            seen.push_back(body);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "", "third"}));

    FrameReader oversized;
    // Only the 4-byte header of a frame one byte over kMaxFrameBytes is appended, so the reader
    // must report Oversized from the length alone.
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
    // Every field set here must survive serialisation to text and back unchanged.
    EXPECT_EQ(networkSettingsFromJson(nlohmann::json::parse(networkSettingsToJson(settings).dump())), settings);

    // A mask reads as its count of leading one bits: 32, 24 and 0 here. A mask whose ones aren't
    // contiguous, or one with an octet over 255, gives nullopt.
    EXPECT_EQ(prefixLengthOfMask("255.255.255.255"), 32);
    EXPECT_EQ(prefixLengthOfMask("255.255.255.0"), 24);
    EXPECT_EQ(prefixLengthOfMask("0.0.0.0"), 0);
    EXPECT_EQ(prefixLengthOfMask("255.0.255.0"), std::nullopt);
    EXPECT_EQ(prefixLengthOfMask("300.0.0.0"), std::nullopt);
}

TEST(WireFormat, Base64IsStrict)
{
    EXPECT_EQ(base64Decode("AQI="), (Bytes{1, 2}));
    // An empty string decodes to empty bytes, not to a failure.
    EXPECT_EQ(base64Decode(""), Bytes{});
    // Refused inputs: missing padding, padding in the middle, a space, padding followed by more
    // data, and characters outside the alphabet.
    for (const char* bad : {"AQI", "A=QI", "AQ I", "AQ==AQ==", "****"})
        EXPECT_FALSE(base64Decode(bad)) << bad;
}
