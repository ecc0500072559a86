/*
 * Exercises the bridge's VPN method channel through BridgeFixture. It covers status, creation and
 * rotation of the private key kept in the keychain under "wireguard-private", the refusals of an
 * unsigned build, and clearing credentials. Public keys are checked against an X25519 derivation
 * done directly with OpenSSL. Failures are injected by forcing keychain status codes, by a fake
 * tunnel manager whose send and removal results the test controls, and by overriding the crypto
 * initialiser. Most failures answer the shared native_operation code and message, with the
 * keychain status in details when there is one.
 */
#include "bridge_fixture.h"

#include "host/shared/x25519_key.h"
#include "platform/keychain/keychain_status.h"

#include "qt_test_support.h"

#include <openssl/evp.h>

namespace kelvo::bridge::testing {
namespace {

using channels::MethodReply;
using Kind = channels::MethodReply::Kind;
using Operation = keychain::MemoryKeychainBackend::Operation;

const QString kNativeOperationMessage = QStringLiteral("The VPN operation could not be completed.");

// These are the details the bridge attaches when a keychain call returned a status.
QVariantMap osStatus(qint64 code) { return {{QStringLiteral("os_status"), code}}; }

// An ASSERT in a void helper returns only from the helper, so the caller's later checks still run
// after a kind mismatch.
void expectError(const MethodReply& reply, const QString& code, const QString& message,
                 const QVariant& details = QVariant()) {
    ASSERT_EQ(reply.kind, Kind::Error);
    EXPECT_EQ(reply.error.code, code);
    EXPECT_EQ(reply.error.message, message);
    EXPECT_EQ(reply.error.details, details);
}

// The X25519 public key of a raw private key, computed independently of the bridge.
QByteArray referencePublicKey(const QByteArray& privateKey) {
    // The key is derived with OpenSSL alone, and the result is base64 so it compares directly with
    // the bridge's string answer.
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(
        EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char*>(privateKey.constData()),
        static_cast<size_t>(privateKey.size()));
    // length starts at the buffer size; an X25519 public key is 32 bytes.
    QByteArray publicKey(32, '\0');
    size_t length = 32;
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(publicKey.data()), &length);
    EVP_PKEY_free(key);
    return publicKey.toBase64();
}

class VpnChannelTest : public BridgeFixture {
protected:
    VpnChannelTest() { createBridge(); }
};

TEST_F(VpnChannelTest, StatusStartsDisconnected) {
    const MethodReply reply = callVpn(QStringLiteral("getStatus"));
    ASSERT_EQ(reply.kind, Kind::Success);
    EXPECT_EQ(reply.result, QVariant(phaseMap("disconnected")));
}

TEST_F(VpnChannelTest, PublicKeyIsCreatedOnceAndBelongsToTheStoredPrivateKey) {
    const QString first = publicKey();
    // 44 characters is the base64 length of 32 bytes: 11 groups of 4, the last one padded.
    EXPECT_EQ(first.size(), 44);
    // A second call returns the same key, so the key is created once and then read back.
    EXPECT_EQ(publicKey(), first);
    const std::optional<QByteArray> privateKey = storedRaw("wireguard-private");
    ASSERT_TRUE(privateKey.has_value());
    ASSERT_EQ(privateKey->size(), 32);
    EXPECT_EQ(first.toLatin1(), referencePublicKey(*privateKey));
}

TEST_F(VpnChannelTest, PublicKeyFailuresAnswerNativeOperation) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QVariant details;
    };
    // A failed lookup, a failed creation, and a stored key one byte short or long all answer
    // native_operation. Only the keychain failures carry an os_status.
    const Case cases[] = {
        {"keychain locked",
         [&] { backend->forceStatus(Operation::find, keychain::errSecInteractionNotAllowed); },
         osStatus(keychain::errSecInteractionNotAllowed)},
        {"no keyring when creating",
         [&] { backend->forceStatus(Operation::create, keychain::errSecNotAvailable); },
         osStatus(keychain::errSecNotAvailable)},
        {"stored key of 31 bytes", [&] { storeRaw("wireguard-private", QByteArray(31, 'k')); },
         QVariant()},
        {"stored key of 33 bytes", [&] { storeRaw("wireguard-private", QByteArray(33, 'k')); },
         QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        expectError(callVpn(QStringLiteral("getPublicKey")), QStringLiteral("native_operation"),
                    kNativeOperationMessage, c.details);
        // Forced statuses are lifted and credentials cleared so each case starts with no stored
        // key.
        backend->forceStatus(Operation::find, std::nullopt);
        backend->forceStatus(Operation::create, std::nullopt);
        ASSERT_FALSE(callVpn(QStringLiteral("clearCredentials")).kind == Kind::Error);
    }
}

TEST_F(VpnChannelTest, RotateKeyReplacesTheKeyOnlyWhileDisconnected) {
    const QString original = publicKey();
    const MethodReply rotated = callVpn(QStringLiteral("rotateKey"));
    ASSERT_EQ(rotated.kind, Kind::Success);
    // Rotation returns the new public key, which getPublicKey then reports.
    EXPECT_NE(rotated.result.toString(), original);
    EXPECT_EQ(publicKey(), rotated.result.toString());

    // A failed handshake query puts the status into "error".
    auto manager = std::make_shared<FakeTunnelManager>();
    manager->currentStatus = TunnelStatus::Connected;
    manager->sendFails = true;
    // A connected tunnel whose handshake query cannot be sent leaves the phase at error. That is
    // not disconnected, so rotation is refused and the key stays.
    bridge->holdConfiguration(manager);
    ASSERT_EQ(bridge->snapshot().value(QStringLiteral("phase")), QStringLiteral("error"));
    expectError(callVpn(QStringLiteral("rotateKey")), QStringLiteral("native_operation"),
                kNativeOperationMessage);
    EXPECT_EQ(publicKey(), rotated.result.toString());
}

TEST_F(VpnChannelTest, RotateKeyRepairsAShortKeyAndReportsKeychainStatus) {
    // A 31-byte stored key is unusable, and rotation replaces it with a valid one.
    storeRaw("wireguard-private", QByteArray(31, 'k'));
    const MethodReply repaired = callVpn(QStringLiteral("rotateKey"));
    ASSERT_EQ(repaired.kind, Kind::Success);
    EXPECT_EQ(repaired.result.toString().size(), 44);

    // With update failing, rotation reports the keychain status and the earlier key remains.
    backend->forceStatus(Operation::update, keychain::errSecInteractionNotAllowed);
    expectError(callVpn(QStringLiteral("rotateKey")), QStringLiteral("native_operation"),
                kNativeOperationMessage, osStatus(keychain::errSecInteractionNotAllowed));
    backend->forceStatus(Operation::update, std::nullopt);
    EXPECT_EQ(publicKey(), repaired.result.toString());
}

// The crypto library refuses to initialise for as long as this lives.
struct FailingCryptoLibrary {
    FailingCryptoLibrary() { setCryptoInitialiserForTesting([] { return -1; }); }
    // Passing nullptr on destruction ends the override, so it lasts only for the object's block.
    ~FailingCryptoLibrary() { setCryptoInitialiserForTesting(nullptr); }
};

TEST_F(VpnChannelTest, AnUnusableCryptoLibraryAnswersNativeOperationAndKeepsTheKey) {
    {
        const FailingCryptoLibrary failing;
        SCOPED_TRACE("no key stored yet");
        // With no key stored, neither method may store one when the crypto library cannot start.
        for (const char* method : {"getPublicKey", "rotateKey"})
            expectError(callVpn(QLatin1String(method)), QStringLiteral("native_operation"),
                        kNativeOperationMessage);
        EXPECT_EQ(storedRaw("wireguard-private"), std::nullopt);
    }
    const QString original = publicKey();
    const std::optional<QByteArray> stored = storedRaw("wireguard-private");
    {
        const FailingCryptoLibrary failing;
        SCOPED_TRACE("key stored");
        for (const char* method : {"getPublicKey", "rotateKey"})
            expectError(callVpn(QLatin1String(method)), QStringLiteral("native_operation"),
                        kNativeOperationMessage);
    }
    // With a key stored, the failed calls leave both the stored bytes and the public key
    // unchanged.
    EXPECT_EQ(storedRaw("wireguard-private"), stored);
    EXPECT_EQ(publicKey(), original);
}

TEST_F(VpnChannelTest, PreviewRefusalsIgnoreTheirArguments) {
    const QString simulatorMessage = QStringLiteral(
        "A physical Apple device and signed provisioning are required for a VPN tunnel.");
    const QString unsignedMessage = QStringLiteral("Signed Apple provisioning is required to start a VPN.");
    // Null, an integer and a map naming an endpoint all get the same refusal, so the arguments are
    // not read.
    const QVariant argumentVariants[] = {
        QVariant(), QVariant(qint64(7)),
        QVariant(QVariantMap{{QStringLiteral("endpoint_id"), QStringLiteral("de-fra-1")}})};
    for (const QVariant& arguments : argumentVariants) {
        SCOPED_TRACE(arguments.typeName() ? arguments.typeName() : "null");
        expectError(callVpn(QStringLiteral("prepare"), arguments), QStringLiteral("simulator"),
                    simulatorMessage);
        expectError(callVpn(QStringLiteral("connect"), arguments),
                    QStringLiteral("unsigned_preview"), unsignedMessage);
        expectError(callVpn(QStringLiteral("switchEndpoint"), arguments),
                    QStringLiteral("unsigned_preview"), unsignedMessage);
    }
    // The refusals leave the status at disconnected.
    EXPECT_EQ(bridge->snapshot(), phaseMap("disconnected"));
}

TEST_F(VpnChannelTest, SmallAnswersAndUnknownNames) {
    const MethodReply notifications = callVpn(QStringLiteral("requestNotifications"));
    ASSERT_EQ(notifications.kind, Kind::Success);
    // requestNotifications answers a Bool false rather than null.
    EXPECT_EQ(notifications.result.typeId(), QMetaType::Bool);
    EXPECT_FALSE(notifications.result.toBool());

    const MethodReply settings = callVpn(QStringLiteral("openVpnSettings"));
    ASSERT_EQ(settings.kind, Kind::Success);
    EXPECT_FALSE(settings.result.isValid());
    // openVpnSettings goes through the fixture's settings opener, which counts one call.
    EXPECT_EQ(settingsOpener.opened, 1);

    // Names match exactly: other capitalisations, the empty name and a secure-channel method are
    // all unknown here.
    for (const char* name : {"GetStatus", "getstatus", "", "readSession"})
        EXPECT_EQ(callVpn(QString::fromLatin1(name)).kind, Kind::NotImplemented) << name;
}

TEST_F(VpnChannelTest, ClearCredentialsWithoutConfigurationClearsKeyAndSession) {
    const QString key = publicKey();
    storeRaw("session", "token");
    const MethodReply reply = callVpn(QStringLiteral("clearCredentials"));
    ASSERT_EQ(reply.kind, Kind::Success);
    EXPECT_FALSE(reply.result.isValid());
    EXPECT_FALSE(storedRaw("session").has_value());
    EXPECT_FALSE(storedRaw("wireguard-private").has_value());
    // After the clear, getPublicKey creates a fresh key, so it differs from the earlier one.
    EXPECT_NE(publicKey(), key);
}

TEST_F(VpnChannelTest, ClearCredentialsIsRefusedWhileTheTunnelIsActive) {
    // Every active status refuses the clear before any configuration removal is requested, and the
    // key stays.
    for (TunnelStatus active : {TunnelStatus::Connecting, TunnelStatus::Connected,
                                TunnelStatus::Reasserting, TunnelStatus::Disconnecting}) {
        SCOPED_TRACE(static_cast<int>(active));
        const QString key = publicKey();
        auto manager = holdTunnel(active);
        expectError(callVpn(QStringLiteral("clearCredentials")), QStringLiteral("native_operation"),
                    kNativeOperationMessage);
        EXPECT_TRUE(manager->pendingRemovals.empty());
        EXPECT_EQ(publicKey(), key);
    }
}

TEST_F(VpnChannelTest, ClearCredentialsRemovesTheConfigurationBeforeTheKeys) {
    const QString key = publicKey();
    auto manager = holdTunnel(TunnelStatus::Disconnected);
    // The reply waits on the configuration removal, and keys are erased only after it succeeds.
    auto reply = callLater(QStringLiteral("clearCredentials"));
    ASSERT_EQ(manager->pendingRemovals.size(), 1u);
    EXPECT_FALSE(reply->has_value());
    EXPECT_TRUE(storedRaw("wireguard-private").has_value()) << "keys go only after the removal";

    manager->completeRemoval(true);
    ASSERT_TRUE(kelvo::testing::waitUntil([&] { return reply->has_value(); }));
    EXPECT_EQ((*reply)->kind, Kind::Success);
    EXPECT_FALSE(storedRaw("wireguard-private").has_value());
    // The configuration is no longer held: status maps lose its endpoint.
    notifications.post();
    // With the configuration dropped, the snapshot loses endpoint_id.
    EXPECT_EQ(bridge->snapshot(), phaseMap("disconnected"));
    EXPECT_NE(publicKey(), key);
}

TEST_F(VpnChannelTest, FailedConfigurationRemovalKeepsTheKey) {
    const QString key = publicKey();
    // Invalid counts as inactive, so the clear goes on to removal. A failed removal answers
    // vpn_preferences and keeps both the key and the held configuration, whose endpoint_id still
    // shows.
    auto manager = holdTunnel(TunnelStatus::Invalid);
    auto reply = callLater(QStringLiteral("clearCredentials"));
    manager->completeRemoval(false);
    ASSERT_TRUE(kelvo::testing::waitUntil([&] { return reply->has_value(); }));
    expectError(**reply, QStringLiteral("vpn_preferences"),
                QStringLiteral("Could not remove VPN preferences."));
    EXPECT_EQ(publicKey(), key);
    notifications.post();
    EXPECT_EQ(bridge->snapshot().value(QStringLiteral("endpoint_id")), kFixtureEndpointId);
}

TEST_F(VpnChannelTest, FailedVaultClearAnswersSecureStorageWithTheStatus) {
    storeRaw("session", "token");
    // A failed remove answers secure_storage with a message distinct from the secure channel's,
    // and the status in details.
    backend->forceStatus(Operation::remove, keychain::errSecInteractionNotAllowed);
    expectError(callVpn(QStringLiteral("clearCredentials")), QStringLiteral("secure_storage"),
                QStringLiteral("Could not clear protected storage."),
                osStatus(keychain::errSecInteractionNotAllowed));
}

TEST_F(VpnChannelTest, HeldTunnelStartsAndMissesItsDeadline) {
    auto manager = holdTunnel(TunnelStatus::Disconnected);
    // After startHeldTunnel the deadline applies: 42000 ms reaches the 42 s tick past the 40 s
    // limit, so the tunnel is stopped once and the phase turns to error.
    bridge->startHeldTunnel();
    EXPECT_EQ(manager->startCalls, 1);
    manager->currentStatus = TunnelStatus::Connecting;
    notifications.post();
    EXPECT_EQ(bridge->snapshot().value(QStringLiteral("phase")), QStringLiteral("connecting"));
    time.advance(42000);
    EXPECT_EQ(manager->stopCalls, 1);
    EXPECT_EQ(bridge->snapshot().value(QStringLiteral("phase")), QStringLiteral("error"));
}

} // namespace
} // namespace kelvo::bridge::testing
