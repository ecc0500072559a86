#pragma once

#include "clock.h"
#include "device_vault.h"
#include "settings_opener.h"
#include "tunnel_manager.h"
#include "tunnel_status_notifier.h"

#include "platform/channels/binary_messenger.h"
#include "platform/channels/method_result.h"

#include <QObject>
#include <QPointer>
#include <QSettings>

#include <memory>

namespace kelvo::bridge {

class TunnelStatusReporter;

// What the bridge works with; every object must outlive the bridge.
struct BridgeServices {
    Clock& clock;
    TimerFactory& timers;
    TunnelStatusNotifier& notifications;
    QSettings& userDefaults;
    SettingsOpener& settingsOpener;
    keychain::Keychain& keychain;
};

// The host's VPN object: serves "com.kelvovpn/vpn", "com.kelvovpn/secure" and
// the status stream "com.kelvovpn/vpn_status", keeps the device key, and
// reports the verified status of the held tunnel configuration. Main thread
// only; owned by the main window.
class AppleVPNBridge : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kKeychainInitializedKey = "kelvovpn.keychainInitialized.v1";

    AppleVPNBridge(channels::BinaryMessenger* messenger, BridgeServices services,
                   QObject* parent = nullptr);
    ~AppleVPNBridge() override;

    // The one way a configuration comes to be held: the channels never create,
    // save or start one. Holding replaces any earlier configuration.
    void holdConfiguration(std::shared_ptr<TunnelManager> manager);
    // Starts the connection deadline of the held configuration now.
    void recordStart();
    // Records a start and asks the held configuration's connection to start.
    void startHeldTunnel();

    const QVariantMap& snapshot() const;

private:
    void resetKeychainOnFirstRun();
    void handle(const QString& method, const channels::MethodResult& result);
    void answerPublicKey(const VaultResult<QString>& key, const channels::MethodResult& result);
    void clearCredentials(const channels::MethodResult& result);
    void clearVault(const channels::MethodResult& result);
    void stopTunnelAndAnswer(const channels::MethodResult& result);
    void refresh();

    BridgeServices services_;
    DeviceVault vault_;
    TunnelStatusReporter* reporter_;
    QMetaObject::Connection observer_;
};

} // namespace kelvo::bridge
