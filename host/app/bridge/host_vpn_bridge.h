#pragma once

#include "apple_vpn_bridge.h"
#include "desktop_settings_opener.h"
#include "qt_timer_factory.h"
#include "system_clock.h"
#include "tunnel_status_notifier.h"

#include "platform/channels/binary_messenger.h"

#include <QObject>
#include <QSettings>

#include <memory>

namespace kelvo::netext {
class TunnelServiceClient;
}

namespace kelvo::bridge {

// The VPN bridge on the desktop's real services: the system clock and Qt
// timers, the tunnel service's client for status notifications, the user's
// keyring, the user-defaults file shared with the preferences plugin, and the
// desktop's network settings.
//
// Operator option, off by default: with KELVO_HOLD_TUNNEL set to the name of
// a configuration saved with the tunnel service, the bridge holds that
// configuration and reports its verified status; with KELVO_START_HELD_TUNNEL
// set to 1 as well, it also records a start and starts the tunnel.
class HostVpnBridge : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kHoldTunnelVariable = "KELVO_HOLD_TUNNEL";
    static constexpr const char* kStartHeldTunnelVariable = "KELVO_START_HELD_TUNNEL";

    // An empty file name means the preferences plugin's default file.
    explicit HostVpnBridge(channels::BinaryMessenger* messenger,
                           const QString& userDefaultsFile = QString(), QObject* parent = nullptr);
    ~HostVpnBridge() override;

    AppleVPNBridge& bridge() { return *bridge_; }

private:
    void applyOperatorOption();

    SystemClock clock_;
    QtTimerFactory timers_;
    TunnelStatusNotifier notifications_;
    DesktopSettingsOpener settingsOpener_;
    std::unique_ptr<QSettings> userDefaults_;
    netext::TunnelServiceClient* client_;
    std::unique_ptr<AppleVPNBridge> bridge_;
};

} // namespace kelvo::bridge
