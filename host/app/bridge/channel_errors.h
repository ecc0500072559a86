/*
 * Each constant is a channel error code or its paired user-facing message, defined inline so every
 * translation unit shares one instance.
 */
#pragma once

#include <QString>

namespace kelvo::bridge::errors {

// Codes and messages of the errors the bridge's channels answer with.
inline const QString kNativeOperation = QStringLiteral("native_operation");
// The generic failure; vault failures attach their keychain details to it.
inline const QString kNativeOperationMessage =
    QStringLiteral("The VPN operation could not be completed.");

// Sent when removing the held configuration fails, in which case the device key is kept.
inline const QString kVpnPreferences = QStringLiteral("vpn_preferences");
inline const QString kVpnPreferencesMessage = QStringLiteral("Could not remove VPN preferences.");

inline const QString kSecureStorage = QStringLiteral("secure_storage");
inline const QString kClearStorageMessage = QStringLiteral("Could not clear protected storage.");
inline const QString kStorageUnavailableMessage =
    QStringLiteral("Protected device storage is unavailable.");

// The answer to every prepare call.
inline const QString kSimulator = QStringLiteral("simulator");
inline const QString kSimulatorMessage = QStringLiteral(
    "A physical Apple device and signed provisioning are required for a VPN tunnel.");

// The answer to every connect and switchEndpoint call.
inline const QString kUnsignedPreview = QStringLiteral("unsigned_preview");
inline const QString kUnsignedPreviewMessage =
    QStringLiteral("Signed Apple provisioning is required to start a VPN.");

// Sent when the reporter's stop fails.
inline const QString kTunnelStop = QStringLiteral("tunnel_stop");
inline const QString kTunnelStopMessage = QStringLiteral("Stop the VPN in system settings.");

} // namespace kelvo::bridge::errors
