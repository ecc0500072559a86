// Runs inside with-test-keyring.sh: the bridge on the real Secret Service of
// a private keyring, driven through the messenger as the interface would.
#include "apple_vpn_bridge.h"
#include "manual_time.h"

#include "host/shared/keychain_vault.h"
#include "host/shared/x25519_key.h"
#include "platform/bundle/bundle_info.h"
#include "platform/channels/messenger_link.h"
#include "platform/channels/method_channel.h"
#include "platform/keychain/keychain.h"

#include "qt_test_support.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvo::bridge {
namespace {

using channels::MethodReply;
using Kind = channels::MethodReply::Kind;

class NoSettings final : public SettingsOpener {
public:
    void openNetworkSettings() override {}
};

// Builds the bridge on the system keychain rather than a memory backend. A stale session entry is
// written first through hostVault, so each test begins as a first launch that finds something left
// behind.
class BridgeKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The defaults file is new in a fresh temporary folder, so the bridge finds no record of
        // an earlier keychain initialization.
        defaults = std::make_unique<QSettings>(dir.filePath(QStringLiteral("defaults.ini")),
                                               QSettings::IniFormat);
        // Something an earlier installation left behind.
        ASSERT_TRUE(hostVault.write("session", keychain::SecretBytes::fromText("stale").span()));
        bridge = std::make_unique<AppleVPNBridge>(
            link.hostSide(), BridgeServices{time, time, notifications, *defaults, settings,
                                            keychain::Keychain::system()});
    }

    // Waits for the one reply. On timeout the test fails and a not-implemented reply is returned
    // instead.
    MethodReply call(const channels::MethodChannel& channel, const QString& method,
                     const QVariant& arguments = QVariant()) {
        std::optional<MethodReply> reply;
        channel.invokeMethod(method, arguments, [&](const MethodReply& r) { reply = r; });
        EXPECT_TRUE(kelvo::testing::waitUntil([&] { return reply.has_value(); }));
        return reply.value_or(MethodReply::notImplemented());
    }

    QTemporaryDir dir;
    std::unique_ptr<QSettings> defaults;
    testing::ManualTime time;
    TunnelStatusNotifier notifications;
    NoSettings settings;
    channels::MessengerLink link;
    // Default-constructed, with no access group given; the tests read and write host entries
    // through it.
    KeychainVault hostVault;
    std::unique_ptr<AppleVPNBridge> bridge;
    channels::MethodChannel vpn{link.interfaceSide(), QStringLiteral("com.kelvovpn/vpn")};
    channels::MethodChannel secure{link.interfaceSide(), QStringLiteral("com.kelvovpn/secure")};
};

// Creating the bridge in SetUp must have deleted the stale session and recorded the initialization
// flag in defaults.
TEST_F(BridgeKeyringTest, FirstStartClearsWhatWasLeftBehind) {
    EXPECT_EQ(hostVault.read("session").value(), std::nullopt);
    EXPECT_TRUE(defaults->value(QLatin1String(AppleVPNBridge::kKeychainInitializedKey)).toBool());
}

TEST_F(BridgeKeyringTest, DeviceKeyIsSharedWithTheTunnelProcess) {
    const MethodReply first = call(vpn, QStringLiteral("getPublicKey"));
    // On failure, the os_status detail of the error is printed to help diagnose the keyring.
    ASSERT_EQ(first.kind, Kind::Success) << first.error.details.toMap().value("os_status").toLongLong();
    const QString publicKey = first.result.toString();
    // A 32-byte key in padded base64 is 44 characters; the second call must return the same key,
    // not a new one.
    EXPECT_EQ(publicKey.size(), 44);
    EXPECT_EQ(call(vpn, QStringLiteral("getPublicKey")).result.toString(), publicKey);

    // The tunnel process reads the key through its named access group.
    const auto group = bundle::BundleInfo::main().string(bundle::kKeychainAccessGroupKey);
    ASSERT_TRUE(group && !group->empty());
    // A vault opened with the bundle's access group reads the same private key item, and the
    // public key derived from it must match what getPublicKey returned.
    const KeychainVault tunnelVault(*group);
    const auto stored = tunnelVault.read("wireguard-private");
    ASSERT_TRUE(stored && stored->has_value());
    EXPECT_EQ(QString::fromStdString(x25519PublicKeyBase64((*stored)->span()).value()), publicKey);

    // rotateKey returns a new public key, which later getPublicKey calls then return.
    const MethodReply rotated = call(vpn, QStringLiteral("rotateKey"));
    ASSERT_EQ(rotated.kind, Kind::Success);
    EXPECT_NE(rotated.result.toString(), publicKey);
    EXPECT_EQ(call(vpn, QStringLiteral("getPublicKey")).result.toString(), rotated.result.toString());
}

TEST_F(BridgeKeyringTest, SessionRoundTripAndClearCredentials) {
    const QString text = QStringLiteral("session ✓ 東京");
    ASSERT_EQ(call(secure, QStringLiteral("writeSession"), QVariantMap{{"value", text}}).kind,
              Kind::Success);
    EXPECT_EQ(call(secure, QStringLiteral("readSession")).result, QVariant(text));
    ASSERT_EQ(call(vpn, QStringLiteral("getPublicKey")).kind, Kind::Success);

    // clearCredentials removes both the stored session and the device private key.
    const MethodReply cleared = call(vpn, QStringLiteral("clearCredentials"));
    ASSERT_EQ(cleared.kind, Kind::Success);
    EXPECT_FALSE(call(secure, QStringLiteral("readSession")).result.isValid());
    EXPECT_EQ(hostVault.read("wireguard-private").value(), std::nullopt);

    ASSERT_EQ(call(secure, QStringLiteral("writeSession"), QVariantMap{{"value", text}}).kind,
              Kind::Success);
    // Writing an empty string deletes the stored session instead of storing empty text.
    ASSERT_EQ(call(secure, QStringLiteral("writeSession"), QVariantMap{{"value", QString()}}).kind,
              Kind::Success);
    EXPECT_EQ(hostVault.read("session").value(), std::nullopt);
}

} // namespace
} // namespace kelvo::bridge

int main(int argc, char** argv) {
    // The application object exists for the whole run, ahead of every Qt object the tests create.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
