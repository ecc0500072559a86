/*
 * Builds a one-peer WireGuard configuration from the stored provider payload and the keychain
 * private key, then starts and stops it through a tunnel adapter that is created on first use. It
 * answers a one-byte handshake query with JSON. startTunnel records the start time, and each query
 * reply later passes that time and the current time to HandshakeGate. The keychain, clock and
 * adapter factory all come from Environment, so tests can replace them.
 */
#include "host/extension/provider/burrowgate_provider.h"

#include "host/extension/handshake_gate.h"
#include "host/shared/tunnel_payload.h"
#include "platform/keychain/secret_bytes.h"

#include <nlohmann/json.hpp>

#include <span>

namespace kelvo {

namespace {

constexpr const char* kPayloadKey = "payload";
constexpr const char* kTunnelName = "KelvoVPN";
constexpr const char* kHandshakeMember = "handshake_at";

netext::ProviderError startFailed()
{
    // The message is empty, so the host sees only the domain and code 1.
    return netext::ProviderError{BurrowgateProvider::kErrorDomain, BurrowgateProvider::kStartFailedCode, ""};
}

} // namespace

BurrowgateProvider::BurrowgateProvider(Environment environment) : environment_(std::move(environment)) {}

BurrowgateProvider::~BurrowgateProvider() = default;

adapter::TunnelAdapter& BurrowgateProvider::tunnelAdapter()
{
    // Start, stop and query all come here, and the first of them creates the adapter. Later calls
    // reuse it.
    if (!adapter_) {
        // The extension writes no log: every message is dropped.
        adapter_ = environment_.makeAdapter(*this, [](adapter::LogLevel, std::string_view) {});
    }
    return *adapter_;
}

// Start steps 1 to 8; nothing when any of them fails.
std::optional<adapter::TunnelConfiguration> BurrowgateProvider::buildConfiguration()
{
    // Every failed check returns nothing, and startTunnel maps that to the single start-failed
    // error, so the host cannot tell which step failed.
    auto protocol = std::dynamic_pointer_cast<const netext::TunnelProviderProtocol>(protocolConfiguration());
    if (!protocol)
        return std::nullopt;
    auto entry = protocol->providerConfiguration.find(kPayloadKey);
    if (entry == protocol->providerConfiguration.end())
        return std::nullopt;
    // The payload must be stored as raw bytes. Any other value type under the key counts as
    // missing.
    const auto* stored = std::get_if<netext::Bytes>(&entry->second);
    if (!stored)
        return std::nullopt;

    auto accessGroup = environment_.keychainAccessGroup();
    // An empty group is rejected here, although KeychainVault would read an empty group as a
    // search in all groups.
    if (!accessGroup || accessGroup->empty())
        return std::nullopt;

    auto payload = TunnelPayload::decode(std::as_bytes(std::span(*stored)));
    if (!payload)
        return std::nullopt;

    auto key = environment_.readPrivateKey(*accessGroup);
    // A keychain error and a missing item both end the start. The key must also be exactly 32
    // bytes.
    if (!key || !key->has_value())
        return std::nullopt;
    if ((*key)->size() != 32)
        return std::nullopt;

    auto serverKey = adapter::parseBase64Key(payload->serverPublicKey);
    if (!serverKey)
        return std::nullopt;
    auto address = adapter::IpAddressRange::parse(payload->address);
    if (!address)
        return std::nullopt;
    // Both an IPv4 and an IPv6 range are required, and the interface gets exactly these two.
    auto ipv6Address = adapter::IpAddressRange::parse(payload->ipv6Address);
    if (!ipv6Address)
        return std::nullopt;
    auto endpoint = adapter::Endpoint::parse(payload->endpoint);
    if (!endpoint)
        return std::nullopt;

    adapter::TunnelConfiguration configuration;
    configuration.name = kTunnelName;
    configuration.interface.privateKey = std::move(**key);
    configuration.interface.addresses = {*address, *ipv6Address};
    configuration.interface.mtu = payload->mtu;
    for (const auto& server : payload->dns) {
        // Each entry reads as an IPv4 literal, else IPv6; anything else is dropped.
        if (auto parsed = adapter::IpAddress::parse(server))
            configuration.interface.dns.push_back(*parsed);
    }
    adapter::PeerConfiguration peer;
    peer.publicKey = *serverKey;
    peer.endpoint = *endpoint;
    peer.allowedIPs = {*adapter::IpAddressRange::parse("0.0.0.0/0"), *adapter::IpAddressRange::parse("::/0")};
    peer.persistentKeepAlive = payload->keepalive;
    configuration.peers.push_back(std::move(peer));
    return configuration;
}

void BurrowgateProvider::startTunnel(const std::map<std::string, std::string>&, StartCompletion completion)
{
    auto configuration = buildConfiguration();
    if (!configuration) {
        completion(startFailed());
        return;
    }
    // The time is set only after the configuration builds and before the adapter starts. A failed
    // build keeps the previous value.
    startedAt_.store(environment_.nowMilliseconds());
    // The adapter's error is translated into the provider's error type. The completion runs on the
    // adapter's queue.
    tunnelAdapter().start(std::move(*configuration), [completion = std::move(completion)](std::optional<adapter::AdapterError> error) {
        if (error)
            completion(adapter::toProviderError(*error));
        else
            completion(std::nullopt);
    });
}

void BurrowgateProvider::stopTunnel(netext::StopReason, StopCompletion completion)
{
    // Any stop error is dropped. The host's completion is called whenever one was given.
    tunnelAdapter().stop([completion = std::move(completion)](std::optional<adapter::AdapterError>) {
        if (completion)
            completion();
    });
}

void BurrowgateProvider::handleAppMessage(const netext::Bytes& message, MessageCompletion completion)
{
    // Any message other than the single byte kHandshakeQuery gets no reply.
    if (message.size() != 1 || message[0] != kHandshakeQuery) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    tunnelAdapter().getRuntimeConfiguration([this, completion = std::move(completion)](std::optional<std::string> text) {
        // The clock is read when the engine replies, not when the query arrives.
        const std::int64_t now = environment_.nowMilliseconds();
        std::optional<std::int64_t> handshake;
        if (text) {
            // Example: startedAt 100000, now 150000 and a handshake at 120 s give 120000. That is
            // no earlier than 99000, not after now, and 30000 old, which is within 180000, so it
            // is reported.
            handshake = HandshakeGate::timestamp(*text, startedAt_.load(), now);
            // The text holds the private key: gone once read.
            keychain::secureZero(std::as_writable_bytes(std::span(text->data(), text->size())));
            text.reset();
        }
        // An empty object means no handshake qualified. Otherwise the reply is {"handshake_at":
        // milliseconds}.
        nlohmann::json reply = nlohmann::json::object();
        if (handshake)
            reply[kHandshakeMember] = *handshake;
        // The key text has already been wiped, even when nobody waits for the reply.
        if (!completion)
            return;
        std::string encoded;
        try {
            // A json exception thrown while encoding turns into no reply.
            encoded = reply.dump();
        } catch (const nlohmann::json::exception&) {
            completion(std::nullopt);
            return;
        }
        completion(netext::Bytes(encoded.begin(), encoded.end()));
    });
}

} // namespace kelvo
