/*
 * Tests BurrowgateProvider through an Environment of lambdas that read the fixture's fields at
 * call time, so a test changes a field and then calls start or message. FakeAdapter records the
 * configuration it starts with and counts stop and runtime-configuration calls in a Log it shares
 * with the fixture, and it runs every completion at once. The start and message helpers wrap the
 * provider's callback API, and start also expects its completion to have run before it returns.
 * The tests cover the built configuration, port spellings, early failures, adapter errors, the
 * app-message query and stopping.
 */
#include "host/extension/provider/burrowgate_provider.h"

#include "host/shared/tunnel_payload.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace kelvo;
using namespace kelvo::adapter;

namespace {

// In milliseconds. The trailing 123 means kNow / 1000 drops a fraction, so the handshake seconds
// below are truncated to 1'700'000'000.
constexpr std::int64_t kNow = 1'700'000'000'123;
constexpr const char* kServerKey = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=";

// Records what the provider asks of it; completions run at once.
class FakeAdapter : public TunnelAdapter {
public:
    // The Log is shared so the fixture can see what the adapter recorded after the provider owns
    // the adapter. startError and runtimeText set what the next start and the next configuration
    // read hand back.
    struct Log {
        std::optional<TunnelConfiguration> started;
        int stops = 0;
        int configurationReads = 0;
        std::optional<AdapterError> startError;
        std::optional<std::string> runtimeText;
    };
    explicit FakeAdapter(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    void start(TunnelConfiguration configuration, Completion completion) override
    {
        log_->started = std::move(configuration);
        completion(log_->startError);
    }
    void stop(Completion completion) override
    {
        ++log_->stops;
        completion(InvalidState{});
    }
    void getRuntimeConfiguration(ConfigurationCompletion completion) override
    {
        ++log_->configurationReads;
        completion(log_->runtimeText);
    }

private:
    std::shared_ptr<Log> log_;
};

nlohmann::json validStoredPayload()
{
    return {{"endpointID", "de-fra-1"}, {"endpoint", "192.0.2.10:51820"}, {"serverPublicKey", kServerKey},
            {"address", "10.0.0.2/32"}, {"ipv6Address", "fd00::2/128"}, {"dns", {"10.64.0.1", "10.64.0.2"}},
            {"mtu", 1380}, {"keepalive", 25}};
}

netext::Bytes bytesOf(const std::string& text)
{
    return netext::Bytes(text.begin(), text.end());
}

class BurrowgateProviderTest : public ::testing::Test {
public:
    BurrowgateProvider::Environment environment()
    {
        BurrowgateProvider::Environment e;
        // Each lambda captures this, so changing accessGroup, key, keyError or now after
        // construction affects the next call.
        e.keychainAccessGroup = [this] { return accessGroup; };
        e.readPrivateKey = [this](const std::string& group) -> Expected<std::optional<keychain::SecretBytes>, VaultError> {
            readGroup = group;
            // keyError takes precedence over key. With no key the read succeeds but holds nothing,
            // and the "no key" case shows that start fails on this.
            if (keyError)
                return Unexpected{*keyError};
            if (!key)
                return std::optional<keychain::SecretBytes>{};
            return std::optional<keychain::SecretBytes>(key->clone());
        };
        // Adapters are counted so the early-failure test can show that none was made.
        e.makeAdapter = [this](netext::PacketTunnelProvider&, LogHandler) {
            ++adaptersMade;
            return std::make_unique<FakeAdapter>(log);
        };
        e.nowMilliseconds = [this] { return now; };
        return e;
    }

    void setProviderConfiguration(netext::ProviderConfiguration configuration)
    {
        auto protocol = std::make_shared<netext::TunnelProviderProtocol>();
        protocol->providerConfiguration = std::move(configuration);
        provider.setProtocolConfigurationForTesting(protocol);
    }
    // The payload is stored under "payload" as the bytes of the JSON text. Storing it as a string
    // value instead is one of the refused cases.
    void setPayload(const nlohmann::json& payload) { setProviderConfiguration({{"payload", bytesOf(payload.dump())}}); }

    std::optional<netext::ProviderError> start()
    {
        std::optional<netext::ProviderError> result;
        bool called = false;
        provider.startTunnel({}, [&](std::optional<netext::ProviderError> error) {
            called = true;
            result = std::move(error);
        });
        // The fake adapter completes at once, so the provider's completion must already have run
        // when startTunnel returns.
        EXPECT_TRUE(called);
        return result;
    }

    std::optional<std::string> message(const netext::Bytes& bytes)
    {
        std::optional<std::string> reply;
        provider.handleAppMessage(bytes, [&](std::optional<netext::Bytes> data) {
            // A null reply leaves the optional empty, which tells no answer apart from an empty
            // one.
            if (data)
                reply = std::string(data->begin(), data->end());
        });
        return reply;
    }

    std::optional<std::string> accessGroup = std::string("com.ardentis.kelvovpn.shared");
    std::optional<keychain::SecretBytes> key = keychain::SecretBytes(std::vector<std::byte>(32, std::byte{7}));
    std::optional<VaultError> keyError;
    std::string readGroup;
    int adaptersMade = 0;
    std::int64_t now = kNow;
    std::shared_ptr<FakeAdapter::Log> log = std::make_shared<FakeAdapter::Log>();
    // Declared last, so the fields its lambdas read are already initialised when the provider is
    // constructed.
    BurrowgateProvider provider{environment()};
};

TEST_F(BurrowgateProviderTest, BuildsTheOnePeerFullTunnelConfiguration)
{
    setPayload(validStoredPayload());
    EXPECT_EQ(start(), std::nullopt);
    // startedAt takes the value nowMilliseconds returned during the start.
    EXPECT_EQ(provider.startedAt(), kNow);
    EXPECT_EQ(readGroup, "com.ardentis.kelvovpn.shared");
    ASSERT_TRUE(log->started);
    const auto& c = *log->started;
    EXPECT_EQ(c.name, "KelvoVPN");
    EXPECT_EQ(c.interface.privateKey.size(), 32u);
    ASSERT_EQ(c.interface.addresses.size(), 2u);
    EXPECT_EQ(c.interface.addresses[0].address.text(), "10.0.0.2");
    EXPECT_EQ(c.interface.addresses[0].prefix, 32);
    EXPECT_EQ(c.interface.addresses[1].address.text(), "fd00::2");
    EXPECT_EQ(c.interface.addresses[1].prefix, 128);
    EXPECT_FALSE(c.interface.listenPort);
    EXPECT_EQ(c.interface.mtu, 1380);
    ASSERT_EQ(c.interface.dns.size(), 2u);
    EXPECT_EQ(c.interface.dns[1].text(), "10.64.0.2");
    // The single peer gets no preshared key and no listen port, and it routes all IPv4 and IPv6
    // traffic.
    ASSERT_EQ(c.peers.size(), 1u);
    EXPECT_EQ(c.peers[0].publicKey[0], 1);
    EXPECT_EQ(c.peers[0].publicKey[31], 32);
    EXPECT_FALSE(c.peers[0].preSharedKey);
    EXPECT_EQ(c.peers[0].endpoint->host, "192.0.2.10");
    EXPECT_EQ(c.peers[0].endpoint->port, 51820);
    ASSERT_EQ(c.peers[0].allowedIPs.size(), 2u);
    EXPECT_EQ(c.peers[0].allowedIPs[0].address.text() + "/" + std::to_string(c.peers[0].allowedIPs[0].prefix), "0.0.0.0/0");
    EXPECT_EQ(c.peers[0].allowedIPs[1].address.text() + "/" + std::to_string(c.peers[0].allowedIPs[1].prefix), "::/0");
    EXPECT_EQ(c.peers[0].persistentKeepAlive, 25);
}

TEST_F(BurrowgateProviderTest, EveryPortThePayloadAcceptsStartsWithThatPort)
{
    // TunnelPayload::decode accepts leading zeros and a plus sign, so the provider must start with
    // the same numeric port, 51820.
    for (const char* endpoint : {"192.0.2.10:051820", "192.0.2.10:+51820", "192.0.2.10:00000000000051820"}) {
        SCOPED_TRACE(endpoint);
        auto payload = validStoredPayload();
        payload["endpoint"] = endpoint;
        ASSERT_TRUE(TunnelPayload::decode(payload.dump()));
        setPayload(payload);
        // Cleared so a start that never reaches the adapter cannot pass on the previous
        // iteration's configuration.
        log->started.reset();
        EXPECT_EQ(start(), std::nullopt);
        ASSERT_TRUE(log->started);
        EXPECT_EQ(log->started->peers[0].endpoint->port, 51820);
    }
}

TEST_F(BurrowgateProviderTest, EveryEarlyFailureIsCodeOneAndTouchesNothing)
{
    struct Case {
        const char* what;
        std::function<void(BurrowgateProviderTest&)> arrange;
    };
    auto payloadWith = [](const char* member, nlohmann::json value) {
        auto p = validStoredPayload();
        p[member] = std::move(value);
        return p;
    };
    const Case cases[] = {
        {"no protocol", [](auto& t) { t.provider.setProtocolConfigurationForTesting(nullptr); }},
        {"not a tunnel-provider protocol",
         [](auto& t) { t.provider.setProtocolConfigurationForTesting(std::make_shared<netext::VpnProtocol>()); }},
        {"no payload entry", [](auto& t) { t.setProviderConfiguration({{"other", bytesOf("x")}}); }},
        {"payload as text", [](auto& t) { t.setProviderConfiguration({{"payload", validStoredPayload().dump()}}); }},
        {"no access group", [](auto& t) { t.setPayload(validStoredPayload()); t.accessGroup.reset(); }},
        {"empty access group", [](auto& t) { t.setPayload(validStoredPayload()); t.accessGroup = ""; }},
        {"mtu 1500", [&](auto& t) { t.setPayload(payloadWith("mtu", 1500)); }},
        {"payload not JSON", [](auto& t) { t.setProviderConfiguration({{"payload", bytesOf("{")}}); }},
        {"doubled slash", [&](auto& t) { t.setPayload(payloadWith("address", "10.0.0.2//32")); }},
        {"no key", [](auto& t) { t.setPayload(validStoredPayload()); t.key.reset(); }},
        {"keychain error", [](auto& t) { t.setPayload(validStoredPayload()); t.keyError = VaultError::status(-25308); }},
        {"31-byte key",
         [](auto& t) { t.setPayload(validStoredPayload()); t.key = keychain::SecretBytes(std::vector<std::byte>(31)); }},
        {"33-byte key",
         [](auto& t) { t.setPayload(validStoredPayload()); t.key = keychain::SecretBytes(std::vector<std::byte>(33)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // These fields are reset before each arrange, because cases change them and one fixture
        // serves the whole loop.
        accessGroup = "com.ardentis.kelvovpn.shared";
        key = keychain::SecretBytes(std::vector<std::byte>(32, std::byte{7}));
        keyError.reset();
        c.arrange(*this);
        // Every case fails with the same domain and code 1, from a missing protocol through a 31-
        // or 33-byte key. In each, startedAt stays 0 and no adapter is made.
        EXPECT_EQ(start(), (netext::ProviderError{"com.ardentis.kelvovpn", 1, ""}));
        EXPECT_EQ(provider.startedAt(), 0);
        EXPECT_EQ(adaptersMade, 0);
    }
}

TEST_F(BurrowgateProviderTest, AdapterErrorsReachTheSystemUnchangedAfterStartedAtIsSet)
{
    setPayload(validStoredPayload());
    // An adapter failure passes through with the adapter's own domain and code. Unlike the early
    // failures, startedAt is already set by then.
    log->startError = DnsResolutionFailed{{ResolutionFailure{-2, "vpn.example.invalid"}}};
    auto error = start();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "kelvo.tunnel-adapter");
    EXPECT_EQ(error->code, 2);
    EXPECT_NE(error->message.find("vpn.example.invalid"), std::string::npos);
    EXPECT_EQ(provider.startedAt(), kNow);
}

TEST_F(BurrowgateProviderTest, OnlyTheSingleByteQueryGetsAnAnswer)
{
    // An empty message, a zero byte, two bytes and the byte 2 each complete with no data and never
    // read the runtime configuration.
    for (const auto& bytes : {netext::Bytes{}, netext::Bytes{0x00}, netext::Bytes{0x01, 0x00}, netext::Bytes{0x02}}) {
        SCOPED_TRACE(bytes.size());
        bool called = false;
        provider.handleAppMessage(bytes, [&](std::optional<netext::Bytes> data) {
            called = true;
            EXPECT_FALSE(data);
        });
        EXPECT_TRUE(called);
    }
    EXPECT_EQ(log->configurationReads, 0);

    // Before any start: nothing runs, so the empty object.
    EXPECT_EQ(message({0x01}), "{}");

    setPayload(validStoredPayload());
    start();
    // A minute after the start, a handshake half a minute after it.
    now = kNow + 60'000;
    // The handshake second is 1'700'000'030. That lies after the start's second and 30.123 s
    // before now (1'700'000'060'123 ms), and the reply gives it in milliseconds.
    const std::int64_t second = kNow / 1000 + 30;
    log->runtimeText = "public_key=00\nlast_handshake_time_sec=" + std::to_string(second) + "\nlast_handshake_time_nsec=5\n";
    EXPECT_EQ(message({0x01}), "{\"handshake_at\":" + std::to_string(second * 1000) + "}");
    // One from before the start does not count.
    log->runtimeText = "last_handshake_time_sec=" + std::to_string(kNow / 1000 - 10) + "\n";
    EXPECT_EQ(message({0x01}), "{}");
    // A zero second also lies before the start, so it too yields the empty object.
    log->runtimeText = "last_handshake_time_sec=0\n";
    EXPECT_EQ(message({0x01}), "{}");

    // Without a completion the configuration is still read.
    const int reads = log->configurationReads;
    provider.handleAppMessage({0x01}, nullptr);
    EXPECT_EQ(log->configurationReads, reads + 1);
}

TEST_F(BurrowgateProviderTest, StopBeforeStartStillCompletes)
{
    bool stopped = false;
    // The fake's stop reports InvalidState, yet stopTunnel still completes and the adapter's stop
    // is called once.
    provider.stopTunnel(netext::StopReason::UserInitiated, [&] { stopped = true; });
    EXPECT_TRUE(stopped);
    EXPECT_EQ(log->stops, 1);
}

} // namespace
