/*
 * Implements the BridgeFixture helpers. The constructor keeps user defaults in an INI file inside
 * a temporary folder. createBridge connects the host side of the messenger link to the fixture's
 * time, notifier, settings opener and in-memory keychain. The call helpers drive the
 * interface-side channels and wait on Qt events until replies arrive. createBridge must run before
 * holdTunnel, which dereferences the bridge.
 */
#include "bridge_fixture.h"

#include "host/shared/keychain_vault.h"

#include "qt_test_support.h"

namespace kelvo::bridge::testing {

BridgeFixture::BridgeFixture()
    : userDefaults(std::make_unique<QSettings>(settingsDir.filePath(QStringLiteral("defaults.ini")),
                                               QSettings::IniFormat)) {}

// The bridge is reset first, so it is destroyed before the interface-side channels. They are
// declared after it and would otherwise be destroyed earlier.
BridgeFixture::~BridgeFixture() { bridge.reset(); }

void BridgeFixture::createBridge() {
    bridge = std::make_unique<AppleVPNBridge>(
        link.hostSide(),
        BridgeServices{time, time, notifications, *userDefaults, settingsOpener, keychain});
}

channels::MethodReply BridgeFixture::call(const channels::MethodChannel& channel,
                                          const QString& method, const QVariant& arguments) {
    std::optional<channels::MethodReply> reply;
    channel.invokeMethod(method, arguments, [&](const channels::MethodReply& r) { reply = r; });
    // If no reply arrives, the test fails and a test_timeout failure reply is returned, so the
    // caller can still inspect a value.
    EXPECT_TRUE(kelvo::testing::waitUntil([&] { return reply.has_value(); }))
        << "no reply to " << method.toStdString();
    return reply.value_or(channels::MethodReply::failure({QStringLiteral("test_timeout"), {}, {}}));
}

std::shared_ptr<std::optional<channels::MethodReply>> BridgeFixture::callLater(const QString& method) {
    // The reply sits in shared storage because it may arrive after this returns. Events are
    // drained once so the call gets delivered, but no reply is awaited.
    auto reply = std::make_shared<std::optional<channels::MethodReply>>();
    vpn.invokeMethod(method, QVariant(), [reply](const channels::MethodReply& r) { *reply = r; });
    kelvo::testing::drainEvents();
    return reply;
}

QString BridgeFixture::publicKey() {
    const channels::MethodReply reply = callVpn(QStringLiteral("getPublicKey"));
    EXPECT_EQ(reply.kind, channels::MethodReply::Kind::Success) << reply.error.code.toStdString();
    return reply.result.toString();
}

void BridgeFixture::storeRaw(const char* account, const QByteArray& bytes) {
    // A vault with no access group over the fixture's keychain, so raw bytes go into the same
    // in-memory backend the bridge was given.
    const KeychainVault vault(std::nullopt, keychain);
    ASSERT_TRUE(vault.write(account, std::as_bytes(std::span(bytes.constData(),
                                                             static_cast<std::size_t>(bytes.size())))));
}

std::optional<QByteArray> BridgeFixture::storedRaw(const char* account) {
    const KeychainVault vault(std::nullopt, keychain);
    auto stored = vault.read(account);
    EXPECT_TRUE(stored);
    // A failed read and an absent item both give nullopt; only the failed read also fails the
    // test.
    if (!stored || !stored->has_value())
        return std::nullopt;
    const std::string_view view = (*stored)->view();
    return QByteArray(view.data(), static_cast<qsizetype>(view.size()));
}

std::shared_ptr<FakeTunnelManager> BridgeFixture::holdTunnel(TunnelStatus status) {
    auto manager = std::make_shared<FakeTunnelManager>();
    manager->configuration = providerConfigurationWith(validStoredPayload());
    manager->currentStatus = status;
    bridge->holdConfiguration(manager);
    return manager;
}

QVariantMap phaseMap(const char* phase) {
    return {{QStringLiteral("phase"), QString::fromLatin1(phase)}};
}

} // namespace kelvo::bridge::testing
