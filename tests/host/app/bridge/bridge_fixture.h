/*
 * Declares the shared gtest fixture for bridge tests. The bridge sits on the host side of an
 * in-process messenger link. The vpn and secure method channels and the status event channel sit
 * on the interface side. Time is manual, the keychain uses a memory backend, and user defaults
 * live in a temporary INI file. Tests adjust this state and then call createBridge.
 */
#pragma once

#include "apple_vpn_bridge.h"
#include "fake_tunnel_manager.h"
#include "manual_time.h"
#include "payload_fixture.h"
#include "tunnel_status_notifier.h"

#include "platform/channels/event_channel.h"
#include "platform/channels/messenger_link.h"
#include "platform/channels/method_channel.h"
#include "platform/keychain/keychain.h"
#include "platform/keychain/memory_keychain_backend.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kelvo::bridge::testing {

// Counts requests to open network settings instead of opening anything.
class RecordingSettingsOpener final : public SettingsOpener {
public:
    int opened = 0;
    void openNetworkSettings() override { ++opened; }
};

// A bridge on one end of a messenger link, with the keychain in memory, time
// under the test's control and the interface's channels on the other end.
class BridgeFixture : public ::testing::Test {
protected:
    BridgeFixture();
    ~BridgeFixture() override;

    void createBridge();

    // Calls a method and waits for its one reply.
    channels::MethodReply call(const channels::MethodChannel& channel, const QString& method,
                               const QVariant& arguments = QVariant());
    channels::MethodReply callVpn(const QString& method, const QVariant& arguments = QVariant()) {
        return call(vpn, method, arguments);
    }
    channels::MethodReply callSecure(const QString& method, const QVariant& arguments = QVariant()) {
        return call(secure, method, arguments);
    }
    // Starts a call whose reply the test collects later.
    std::shared_ptr<std::optional<channels::MethodReply>> callLater(const QString& method);

    QString publicKey();
    void storeRaw(const char* account, const QByteArray& bytes);
    std::optional<QByteArray> storedRaw(const char* account);

    std::shared_ptr<FakeTunnelManager> holdTunnel(TunnelStatus status);

    channels::MessengerLink link;
    ManualTime time;
    TunnelStatusNotifier notifications;
    RecordingSettingsOpener settingsOpener;
    QTemporaryDir settingsDir;
    // Built in the constructor, because its file path comes from settingsDir, which is declared
    // and so constructed before it.
    std::unique_ptr<QSettings> userDefaults;
    std::shared_ptr<keychain::MemoryKeychainBackend> backend =
        std::make_shared<keychain::MemoryKeychainBackend>();
    // Declared after backend, so the shared backend already exists when the keychain is built over
    // it.
    keychain::Keychain keychain{backend, {"com.ardentis.kelvovpn.host"}};
    std::unique_ptr<AppleVPNBridge> bridge;

    // Declared after link; they bind to its interface side under these channel names.
    channels::MethodChannel vpn{link.interfaceSide(), QStringLiteral("com.kelvovpn/vpn")};
    channels::MethodChannel secure{link.interfaceSide(), QStringLiteral("com.kelvovpn/secure")};
    channels::EventChannel status{link.interfaceSide(), QStringLiteral("com.kelvovpn/vpn_status")};
};

QVariantMap phaseMap(const char* phase);

} // namespace kelvo::bridge::testing
