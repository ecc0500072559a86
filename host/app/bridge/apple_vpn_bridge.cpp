/*
 * Connects the VPN method channel, the secure-session channel and the status event channel to a
 * device vault and a tunnel status reporter. Construction clears the keychain once per defaults
 * file, then registers handlers that reach the bridge through a QPointer, so a call that arrives
 * after destruction is dropped. handle() dispatches method calls by name, and all tunnel state is
 * read and changed through the reporter. Status notifications trigger refresh(); the destructor
 * cuts that connection before it deletes the reporter.
 */
#include "apple_vpn_bridge.h"

#include "channel_errors.h"
#include "secure_session_channel.h"
#include "status_stream_handler.h"
#include "tunnel_status_reporter.h"

#include "platform/channels/event_channel.h"
#include "platform/channels/method_channel.h"

namespace kelvo::bridge {
namespace {

const QString kVpnChannel = QStringLiteral("com.kelvovpn/vpn");
const QString kStatusChannel = QStringLiteral("com.kelvovpn/vpn_status");
// Compared with reporter_->phase(); key rotation is refused in any other phase.
const QString kDisconnected = QStringLiteral("disconnected");

// Details default to a null QVariant; vault failures fill them with the keychain diagnostic when
// there is one.
void nativeOperationFailed(const channels::MethodResult& result, const QVariant& details = {}) {
    result.error(errors::kNativeOperation, errors::kNativeOperationMessage, details);
}

} // namespace

// vault_ is built from services_.keychain after services_ is moved in, which relies on the member
// order in the header.
AppleVPNBridge::AppleVPNBridge(channels::BinaryMessenger* messenger, BridgeServices services,
                               QObject* parent)
    : QObject(parent), services_(std::move(services)), vault_(services_.keychain),
      reporter_(new TunnelStatusReporter(services_.clock, services_.timers, this)) {
    // Runs before any channel is registered, so no channel call can reach the vault before the
    // first-run reset.
    resetKeychainOnFirstRun();

    // If the bridge is already gone when a call arrives, the handler returns without answering the
    // result.
    QPointer<AppleVPNBridge> self(this);
    channels::MethodChannel(messenger, kVpnChannel)
        .setMethodCallHandler([self](const channels::MethodCall& call,
                                     channels::MethodResult result) {
            if (self)
                self->handle(call.method, result);
        });
    registerSecureSessionChannel(messenger, this, vault_);
    channels::EventChannel(messenger, kStatusChannel)
        .setStreamHandler(std::make_shared<StatusStreamHandler>(reporter_));

    // The handle is kept so the destructor can disconnect first and no refresh reaches the
    // reporter while it is being deleted.
    observer_ = connect(&services_.notifications, &TunnelStatusNotifier::statusDidChange, this,
                        &AppleVPNBridge::refresh);
}

AppleVPNBridge::~AppleVPNBridge() {
    QObject::disconnect(observer_);
    delete reporter_; // invalidates the status timer
    reporter_ = nullptr;
}

void AppleVPNBridge::resetKeychainOnFirstRun() {
    QSettings& defaults = services_.userDefaults;
    // Once the flag is set, later starts skip the reset; sync() writes the flag out right away.
    if (defaults.value(QLatin1String(kKeychainInitializedKey)).toBool())
        return;
    // A failed reset leaves the flag unset so that the next start tries again.
    if (vault_.clear())
        return;
    defaults.setValue(QLatin1String(kKeychainInitializedKey), true);
    defaults.sync();
}

// Refreshing right away makes the snapshot reflect the new configuration without waiting for a
// notification.
void AppleVPNBridge::holdConfiguration(std::shared_ptr<TunnelManager> manager) {
    reporter_->hold(std::move(manager));
    reporter_->refresh();
}

void AppleVPNBridge::recordStart() { reporter_->recordStart(); }

// Does nothing when no configuration is held; the start is recorded before startTunnel so the
// deadline also covers the start request.
void AppleVPNBridge::startHeldTunnel() {
    TunnelManager* manager = reporter_->held();
    if (!manager)
        return;
    reporter_->recordStart();
    manager->startTunnel();
}

const QVariantMap& AppleVPNBridge::snapshot() const { return reporter_->snapshot(); }

void AppleVPNBridge::refresh() { reporter_->refresh(); }

// Each branch answers result once; clearCredentials and disconnect may answer later from a
// callback, and unknown methods get notImplemented.
void AppleVPNBridge::handle(const QString& method, const channels::MethodResult& result) {
    if (method == QLatin1String("getStatus")) {
        result.success(reporter_->snapshot());
    } else if (method == QLatin1String("getPublicKey")) {
        answerPublicKey(vault_.publicKey(), result);
    } else if (method == QLatin1String("rotateKey")) {
        // A key in use by a tunnel is never replaced under it.
        if (reporter_->phase() != kDisconnected)
            nativeOperationFailed(result);
        else
            answerPublicKey(vault_.rotateKey(), result);
    } else if (method == QLatin1String("clearCredentials")) {
        clearCredentials(result);
    } else if (method == QLatin1String("prepare")) {
        // These channel methods always fail, so no tunnel is ever started from the channel.
        result.error(errors::kSimulator, errors::kSimulatorMessage);
    } else if (method == QLatin1String("connect") || method == QLatin1String("switchEndpoint")) {
        result.error(errors::kUnsignedPreview, errors::kUnsignedPreviewMessage);
    } else if (method == QLatin1String("disconnect")) {
        stopTunnelAndAnswer(result);
    } else if (method == QLatin1String("requestNotifications")) {
        // Notification permission is never granted here; the answer is false, not an error.
        result.success(false);
    } else if (method == QLatin1String("openVpnSettings")) {
        services_.settingsOpener.openNetworkSettings();
        result.success();
    } else {
        result.notImplemented();
    }
}

void AppleVPNBridge::answerPublicKey(const VaultResult<QString>& key,
                                     const channels::MethodResult& result) {
    if (const auto* failure = std::get_if<VaultFailure>(&key))
        nativeOperationFailed(result, failure->details);
    else
        result.success(std::get<QString>(key));
}

// With no held configuration the vault is cleared at once. With one, it must be inactive, it is
// removed from the preferences first, and the vault is cleared only after that removal succeeds.
void AppleVPNBridge::clearCredentials(const channels::MethodResult& result) {
    const std::shared_ptr<TunnelManager> manager = reporter_->heldShared();
    if (!manager) {
        clearVault(result);
        return;
    }
    if (!isInactive(manager->status())) {
        nativeOperationFailed(result);
        return;
    }
    QPointer<AppleVPNBridge> self(this);
    // Capturing the shared_ptr keeps the manager alive until the completion runs, even if the
    // reporter drops it in the meantime.
    manager->removeFromPreferences([self, manager, result](bool removed) {
        if (!self)
            return;
        if (!removed) {
            // The key stays: the configuration that needs it still exists.
            result.error(errors::kVpnPreferences, errors::kVpnPreferencesMessage);
            return;
        }
        // Releases only when the same configuration is still held; one held in the meantime is
        // left alone.
        if (self->reporter_->held() == manager.get())
            self->reporter_->release();
        self->clearVault(result);
    });
}

void AppleVPNBridge::clearVault(const channels::MethodResult& result) {
    if (const std::optional<VaultFailure> failure = vault_.clear())
        result.error(errors::kSecureStorage, errors::kClearStorageMessage, failure->details);
    else
        result.success();
}

// The reporter decides when the stop is finished; on failure the answer tells the user to stop the
// VPN in system settings.
void AppleVPNBridge::stopTunnelAndAnswer(const channels::MethodResult& result) {
    reporter_->stopAndWait([result](bool stopped) {
        if (stopped)
            result.success();
        else
            result.error(errors::kTunnelStop, errors::kTunnelStopMessage);
    });
}

} // namespace kelvo::bridge
