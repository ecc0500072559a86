/*
 * Builds the bridge on the desktop's services. It opens the user-defaults file in the preferences
 * plugin's JSON format and creates the tunnel service client on its default socket, forwarding the
 * client's status changes to the notifier. Then it constructs AppleVPNBridge over these members
 * and applies the operator option. Every member the bridge refers to is constructed before it.
 */
#include "host_vpn_bridge.h"

#include "saved_tunnel_holder.h"

#include "platform/keychain/keychain.h"
#include "platform/netext/client/tunnel_service_client.h"
#include "platform/preferences/json_settings_format.h"
#include "platform/preferences/preferences_plugin.h"

namespace kelvo::bridge {

HostVpnBridge::HostVpnBridge(channels::BinaryMessenger* messenger, const QString& userDefaultsFile,
                             QObject* parent)
    : QObject(parent),
      userDefaults_(std::make_unique<QSettings>(
          userDefaultsFile.isEmpty() ? preferences::PreferencesPlugin::defaultSettingsFile()
                                     : userDefaultsFile,
          preferences::jsonSettingsFormat())),
      client_(new netext::TunnelServiceClient(netext::TunnelServiceClient::defaultSocketPath(),
                                              this)) {
    // Client status changes reach the bridge only through the notifier, which the bridge observes.
    connect(client_, &netext::TunnelServiceClient::statusDidChange, &notifications_,
            &TunnelStatusNotifier::post);
    bridge_ = std::make_unique<AppleVPNBridge>(
        messenger, BridgeServices{clock_, timers_, notifications_, *userDefaults_, settingsOpener_,
                                  keychain::Keychain::system()});
    applyOperatorOption();
}

// The bridge goes first: it still uses the services while it tears down.
HostVpnBridge::~HostVpnBridge() { bridge_.reset(); }

// Only a non-empty KELVO_HOLD_TUNNEL does anything; the tunnel starts only when
// KELVO_START_HELD_TUNNEL is exactly "1", so "true" leaves it held but stopped.
void HostVpnBridge::applyOperatorOption() {
    const QString name = qEnvironmentVariable(kHoldTunnelVariable);
    if (name.isEmpty())
        return;
    const bool start = qEnvironmentVariable(kStartHeldTunnelVariable) == QLatin1String("1");
    holdSavedTunnel(*bridge_, *client_, name, start);
}

} // namespace kelvo::bridge
