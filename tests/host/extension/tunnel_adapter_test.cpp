/*
 * Tests the WireGuard tunnel adapter against a fake engine bridge and a provider whose settings
 * answer the fixture controls, then the address and endpoint parsing the adapter relies on. Each
 * adapter test builds an adapter with makeAdapter and drives start, stop and runtime queries
 * through wrappers that block until the adapter calls back. It then checks what the fake bridge
 * recorded and which network settings reached the provider. The fixture fields tunFd,
 * settingsError, answerSettings and bridge->turnOnResult are read while the adapter runs, so a
 * test sets them before starting and puts them back afterwards. The last two tests call the
 * parsing helpers directly, with no adapter.
 */
#include "host/extension/adapter/endpoint.h"
#include "host/extension/adapter/endpoint_resolver.h"
#include "host/extension/adapter/ip_address.h"
#include "host/extension/adapter/tunnel_adapter.h"
#include "platform/netext/common/service_protocol.h"

#include <gtest/gtest.h>

#include <future>
#include <sys/socket.h>

using namespace kelvo;
using namespace kelvo::adapter;

namespace {

// Peer public key text for every configuration here; parseBase64Key must accept it whole and
// reject its first 43 characters.
constexpr const char* kServerKey = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=";

// Records what the adapter asks of the engine instead of running one: the logger registration, the
// settings text and descriptor given to turnOn, and each handle given to turnOff. turnOn answers
// turnOnResult, so a test sets -1 to make the engine start fail. getConfig always answers the same
// line, which gives runtime() a fixed text to compare.
class FakeBridge : public EngineBridge {
public:
    // Both values are kept so tests can see the adapter register itself as context on construction
    // and pass nulls on destruction.
    void setLogger(void* context, LogCallback callback) override
    {
        loggerContext = context;
        loggerCallback = callback;
    }
    std::int32_t turnOn(const char* settings, std::int32_t tunFd) override
    {
        turnedOnWith = settings;
        tunFdSeen = tunFd;
        return turnOnResult;
    }
    // Appends on each call, so the list shows whether the engine was stopped, how often, and with
    // which handle.
    void turnOff(std::int32_t handle) override { turnedOff.push_back(handle); }
    std::optional<std::string> getConfig(std::int32_t) override { return std::string("last_handshake_time_sec=1\n"); }
    void bumpSockets(std::int32_t) override {}
    void useSocketsFrom(std::shared_ptr<kelvo::netext::UdpSocketClient>) override {}

    void* loggerContext = nullptr;
    LogCallback loggerCallback = nullptr;
    std::string turnedOnWith;
    std::int32_t tunFdSeen = -1;
    std::int32_t turnOnResult = 0;
    std::vector<std::int32_t> turnedOff;
};

// Start and stop do nothing; the tests reach the adapter's settings request through the handler
// installed in SetUp.
class RecordingProvider : public netext::PacketTunnelProvider {
public:
    void startTunnel(const std::map<std::string, std::string>&, StartCompletion) override {}
    void stopTunnel(netext::StopReason, StopCompletion) override {}
};

// One-peer configuration whose only varying part is the endpoint text, which Endpoint::parse must
// accept because the result is dereferenced. The private key is 32 bytes of 0xAB, so the engine
// text's private_key line is "ab" written 32 times.
TunnelConfiguration configuration(const std::string& endpoint)
{
    TunnelConfiguration c;
    c.name = "KelvoVPN";
    c.interface.privateKey = keychain::SecretBytes(std::vector<std::byte>(32, std::byte{0xAB}));
    c.interface.addresses = {*IpAddressRange::parse("10.0.0.2/32"), *IpAddressRange::parse("fd00::2/128")};
    c.interface.mtu = 1380;
    c.interface.dns = {*IpAddress::parse("10.64.0.1")};
    PeerConfiguration peer;
    peer.publicKey = *parseBase64Key(kServerKey);
    peer.endpoint = *Endpoint::parse(endpoint);
    peer.allowedIPs = {*IpAddressRange::parse("0.0.0.0/0"), *IpAddressRange::parse("::/0")};
    peer.persistentKeepAlive = 25;
    c.peers.push_back(std::move(peer));
    return c;
}

class TunnelAdapterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Records the settings offered and answers with settingsError, where nullopt means
        // success, but only while answerSettings is true. With it false, done is never called and
        // the adapter has to give up on its own after settingsWait.
        provider.setSettingsHandler([this](std::optional<netext::NetworkSettings> s, netext::PacketTunnelProvider::SettingsCompletion done) {
            settings = s;
            if (answerSettings)
                done(settingsError);
        });
    }

    // The bridge is shared so the test can still inspect it after the adapter is gone.
    // findTunDescriptor reads tunFd at call time, so resetting tunFd before start makes the lookup
    // fail. A 200 ms settingsWait keeps the unanswered-settings test short.
    std::unique_ptr<WireGuardTunnelAdapter> makeAdapter()
    {
        WireGuardTunnelAdapter::Options options;
        options.bridge = bridge;
        options.findTunDescriptor = [this] { return tunFd; };
        options.settingsWait = std::chrono::milliseconds(200);
        return std::make_unique<WireGuardTunnelAdapter>(provider, [](LogLevel, std::string_view) {}, std::move(options));
    }

    // Blocks on the promise until the adapter calls back. The callback holds the promise by
    // reference, and get() does not return until set_value has run.
    static std::optional<AdapterError> startAndWait(TunnelAdapter& adapter, TunnelConfiguration c)
    {
        std::promise<std::optional<AdapterError>> done;
        adapter.start(std::move(c), [&](std::optional<AdapterError> e) { done.set_value(std::move(e)); });
        return done.get_future().get();
    }
    static std::optional<AdapterError> stopAndWait(TunnelAdapter& adapter)
    {
        std::promise<std::optional<AdapterError>> done;
        adapter.stop([&](std::optional<AdapterError> e) { done.set_value(std::move(e)); });
        return done.get_future().get();
    }
    // Same blocking pattern for the runtime text, which is nullopt once no engine runs, as the
    // first test checks after stop.
    static std::optional<std::string> runtime(TunnelAdapter& adapter)
    {
        std::promise<std::optional<std::string>> done;
        adapter.getRuntimeConfiguration([&](std::optional<std::string> t) { done.set_value(std::move(t)); });
        return done.get_future().get();
    }

    // Fixture state read while the adapter runs: tunFd 42 is the descriptor expected at turnOn,
    // and settingsError nullopt with answerSettings true is the accepting provider.
    std::shared_ptr<FakeBridge> bridge = std::make_shared<FakeBridge>();
    RecordingProvider provider;
    std::optional<netext::NetworkSettings> settings;
    std::optional<netext::ProviderError> settingsError;
    bool answerSettings = true;
    std::optional<int> tunFd = 42;
};

// Walks one good start: the settings derived from the configuration, the engine text, the
// descriptor, then a second start and stop while in the wrong state. The handle turnOn returned,
// 0, is the one later passed to turnOff.
TEST_F(TunnelAdapterTest, StartAppliesTheSettingsAndHandsTheEngineItsText)
{
    auto adapter = makeAdapter();
    // Construction alone registers the adapter as the logger context, before any start.
    EXPECT_EQ(bridge->loggerContext, adapter.get());
    EXPECT_EQ(startAndWait(*adapter, configuration("192.0.2.10:51820")), std::nullopt);

    ASSERT_TRUE(settings);
    // The remote address given to the system is the loopback text, not the peer endpoint
    // 192.0.2.10.
    EXPECT_EQ(settings->tunnelRemoteAddress, "127.0.0.1");
    EXPECT_EQ(settings->ipv4->addresses, std::vector<std::string>{"10.0.0.2"});
    EXPECT_EQ(settings->ipv4->subnetMasks, std::vector<std::string>{"255.255.255.255"});
    // Each interface address gets a host route whose gateway is that address, followed by the full
    // route from allowed_ip with no gateway. The same holds for IPv6 below.
    EXPECT_EQ(settings->ipv4->includedRoutes,
              (std::vector<netext::Ipv4Route>{{"10.0.0.2", "255.255.255.255", "10.0.0.2"}, {"0.0.0.0", "0.0.0.0", std::nullopt}}));
    EXPECT_TRUE(settings->ipv4->excludedRoutes.empty());
    EXPECT_EQ(settings->ipv6->addresses, std::vector<std::string>{"fd00::2"});
    // The /128 interface address is handed over with prefix length 120, not 128.
    EXPECT_EQ(settings->ipv6->prefixLengths, std::vector<int>{120});
    EXPECT_EQ(settings->ipv6->includedRoutes,
              (std::vector<netext::Ipv6Route>{{"fd00::2", 128, "fd00::2"}, {"::", 0, std::nullopt}}));
    // The third member holds one empty string, not an empty list.
    EXPECT_EQ(settings->dns, (netext::DnsSettings{{"10.64.0.1"}, {}, std::vector<std::string>{""}}));
    EXPECT_EQ(settings->mtu, 1380);
    EXPECT_FALSE(settings->tunnelOverheadBytes);

    std::string keyHex;
    for (int i = 0; i < 32; ++i)
        keyHex += "ab";
    // Order is private key, replace_peers, then per peer its public key, endpoint, keepalive,
    // replace_allowed_ips and one allowed_ip per range in configuration order. Keys are written in
    // lowercase hex.
    EXPECT_EQ(bridge->turnedOnWith, "private_key=" + keyHex + "\n"
                                        "replace_peers=true\n"
                                        "public_key=0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20\n"
                                        "endpoint=192.0.2.10:51820\n"
                                        "persistent_keepalive_interval=25\n"
                                        "replace_allowed_ips=true\n"
                                        "allowed_ip=0.0.0.0/0\n"
                                        "allowed_ip=::/0\n");
    EXPECT_EQ(bridge->tunFdSeen, 42);
    EXPECT_EQ(runtime(*adapter), "last_handshake_time_sec=1\n");

    // A start while already running is refused with InvalidState; the single turnOff entry below
    // shows the running engine was not touched by it.
    EXPECT_TRUE(std::holds_alternative<InvalidState>(*startAndWait(*adapter, configuration("192.0.2.10:51820"))));
    EXPECT_EQ(stopAndWait(*adapter), std::nullopt);
    EXPECT_EQ(bridge->turnedOff, std::vector<std::int32_t>{0});
    // Once stopped, a second stop is InvalidState and the runtime text is nullopt.
    EXPECT_TRUE(std::holds_alternative<InvalidState>(*stopAndWait(*adapter)));
    EXPECT_EQ(runtime(*adapter), std::nullopt);
}

TEST_F(TunnelAdapterTest, IPv6EndpointsAreBracketed)
{
    auto adapter = makeAdapter();
    EXPECT_EQ(startAndWait(*adapter, configuration("[2001:db8::1]:51820")), std::nullopt);
    // The surrounding newlines make the search match the whole endpoint line.
    EXPECT_NE(bridge->turnedOnWith.find("\nendpoint=[2001:db8::1]:51820\n"), std::string::npos);
}

// Each block makes exactly one step fail and restores its fixture field, so the next block fails
// only at its own step.
TEST_F(TunnelAdapterTest, EachFailureKindIsItsOwnError)
{
    {
        auto adapter = makeAdapter();
        // The .invalid top-level name never resolves, so start fails at DNS resolution with the
        // host named in the first failure.
        auto error = startAndWait(*adapter, configuration("vpn.example.invalid:51820"));
        ASSERT_TRUE(error && std::holds_alternative<DnsResolutionFailed>(*error));
        EXPECT_EQ(std::get<DnsResolutionFailed>(*error).failures.at(0).host, "vpn.example.invalid");
        // No settings reached the provider: resolution failure ends the start before the settings
        // request.
        EXPECT_FALSE(settings);
    }
    {
        // Provider code 11 must come back unchanged inside NetworkSettingsRejected.
        settingsError = netext::ProviderError{"kelvo.tunnel-service", 11, "no"};
        auto adapter = makeAdapter();
        auto error = startAndWait(*adapter, configuration("192.0.2.10:51820"));
        ASSERT_TRUE(error && std::holds_alternative<NetworkSettingsRejected>(*error));
        EXPECT_EQ(std::get<NetworkSettingsRejected>(*error).systemError.code, 11);
        settingsError.reset();
    }
    {
        // findTunDescriptor now returns nullopt.
        tunFd.reset();
        auto adapter = makeAdapter();
        auto error = startAndWait(*adapter, configuration("192.0.2.10:51820"));
        ASSERT_TRUE(error && std::holds_alternative<TunnelDescriptorNotFound>(*error));
        tunFd = 42;
    }
    {
        // A negative turnOn result is reported as EngineStartFailed carrying that same value.
        bridge->turnOnResult = -1;
        auto adapter = makeAdapter();
        auto error = startAndWait(*adapter, configuration("192.0.2.10:51820"));
        ASSERT_TRUE(error && std::holds_alternative<EngineStartFailed>(*error));
        EXPECT_EQ(std::get<EngineStartFailed>(*error).result, -1);
        bridge->turnOnResult = 0;
    }
    // None of the failed starts led to a turnOff call, although all four share this bridge.
    EXPECT_TRUE(bridge->turnedOff.empty());
}

TEST_F(TunnelAdapterTest, UnansweredSettingsFailTheStartBeforeTheEngineRuns)
{
    // The handler never answers, so after settingsWait the start fails with the service Timeout
    // code. turnOn is never reached, which the empty turnedOnWith shows.
    answerSettings = false;
    auto adapter = makeAdapter();
    const auto error = startAndWait(*adapter, configuration("192.0.2.10:51820"));
    ASSERT_TRUE(error && std::holds_alternative<NetworkSettingsRejected>(*error));
    EXPECT_EQ(std::get<NetworkSettingsRejected>(*error).systemError.code,
              static_cast<std::int64_t>(kelvo::netext::ServiceErrorCode::Timeout));
    EXPECT_TRUE(bridge->turnedOnWith.empty());
}

// Destroying a running adapter stops its engine with handle 0 and clears the logger by passing
// nulls for context and callback.
TEST_F(TunnelAdapterTest, EndOfLifeStopsTheEngine)
{
    auto adapter = makeAdapter();
    EXPECT_EQ(startAndWait(*adapter, configuration("192.0.2.10:51820")), std::nullopt);
    adapter.reset();
    EXPECT_EQ(bridge->loggerContext, nullptr);
    EXPECT_EQ(bridge->loggerCallback, nullptr);
    EXPECT_EQ(bridge->turnedOff, std::vector<std::int32_t>{0});
}

// A host without IPv4 (or IPv6) routes takes the family it has; with
// both, or neither, the usual order holds.
TEST(AdapterParsing, TheEndpointFamilyFollowsTheRoutesThereAre)
{
    const std::vector<IpAddress> resolved{*IpAddress::parse("2001:db8::1"), *IpAddress::parse("192.0.2.1"),
                                          *IpAddress::parse("192.0.2.2"), *IpAddress::parse("2001:db8::2")};
    const auto v4 = [](const IpAddress& a) { return a.family == AF_INET; };
    const auto v6 = [](const IpAddress& a) { return a.family == AF_INET6; };
    const auto none = [](const IpAddress&) { return false; };
    const struct {
        Reachability reachable;
        const char* expected;
    } cases[] = {
        {{}, "192.0.2.1"}, {v4, "192.0.2.1"}, {v6, "2001:db8::2"}, {none, "192.0.2.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseEndpointAddress(resolved, c.reachable)->text(), c.expected);
    // An empty list yields no address even with a reachability function.
    EXPECT_FALSE(chooseEndpointAddress({}, Reachability(v4)));
}

TEST(AdapterParsing, AddressRangesAndEndpoints)
{
    struct Range {
        const char* text;
        std::optional<int> prefix;
    };
    for (const auto& c : std::initializer_list<Range>{{"10.0.0.2/32", 32}, {"10.0.0.2", 32}, {"fd00::2", 128},
                                                       {"10.0.0.2/200", 32}, {"fd00::2/255", 128}, {"10.0.0.2/256", {}},
                                                       {"10.0.0.2/0032", 32}, {"fd00::2/00000000064", 64},
                                                       {"10.0.0.2/0000256", {}},
                                                       {"10.0.0.2//32", {}}, {"10.0.0.2/", {}}, {"10.0.0.2/+1", {}},
                                                       {"10.0.0.256/32", {}}}) {
        SCOPED_TRACE(c.text);
        auto range = IpAddressRange::parse(c.text);
        // Failure maps to nullopt so both outcomes compare against the expected prefix in one
        // check.
        EXPECT_EQ(range ? std::optional<int>(range->prefix) : std::nullopt, c.prefix);
    }
    struct Ep {
        const char* text;
        const char* host;
        int port;
    };
    // Port 0 is accepted by this parser. IPv6 hosts must be bracketed, and a bracketed IPv4 host
    // fails. Two bare colons, an empty host, a space in the host and a missing port fail. Leading
    // zeros and one plus sign are accepted, but 65536 fails even as 0065536, and so do a doubled
    // plus, a minus and an inner space.
    for (const auto& c : std::initializer_list<Ep>{{"192.0.2.10:51820", "192.0.2.10", 51820}, {"vpn.example.com:0", "vpn.example.com", 0},
                                                    {"[2001:db8::1]:443", "2001:db8::1", 443}, {"a:b:51820", nullptr, 0},
                                                    {"host:65536", nullptr, 0}, {":51820", nullptr, 0}, {"ho st:1", nullptr, 0},
                                                    {"[10.0.0.1]:1", nullptr, 0}, {"host", nullptr, 0},
                                                    {"192.0.2.10:051820", "192.0.2.10", 51820},
                                                    {"192.0.2.10:+51820", "192.0.2.10", 51820},
                                                    {"[2001:db8::1]:0000000443", "2001:db8::1", 443},
                                                    {"host:0065536", nullptr, 0}, {"host:++1", nullptr, 0},
                                                    {"host:-1", nullptr, 0}, {"host:5 1", nullptr, 0}}) {
        SCOPED_TRACE(c.text);
        auto endpoint = Endpoint::parse(c.text);
        // ASSERT stops the case before a missing endpoint would be dereferenced.
        ASSERT_EQ(endpoint.has_value(), c.host != nullptr);
        if (endpoint) {
            EXPECT_EQ(endpoint->host, c.host);
            EXPECT_EQ(endpoint->port, c.port);
        }
    }
    EXPECT_TRUE(parseBase64Key(kServerKey));
    EXPECT_FALSE(parseBase64Key(std::string(kServerKey).substr(0, 43)));
}

} // namespace
