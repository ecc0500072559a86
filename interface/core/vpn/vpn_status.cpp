/*
 * Defines the fixed VPN statuses and which phases count as busy. Each status pairs a phase with an
 * optional message; only disconnected and disconnecting carry none. The message texts live here as
 * UTF-8 literals that are turned into a QString on each call.
 */
#include "interface/core/vpn/vpn_status.h"

namespace kelvo::ui {
namespace {

const char kStoppedWithCleanupPending[] = "VPN stopped. Server cleanup will retry on the next connection.";
const char kPreviewOnly[] = "Design preview only. No VPN traffic is routed. Configure a verified pilot to connect.";
const char kStopNotConfirmed[] = "Could not confirm VPN stopped. Check system network settings.";
const char kServiceUnavailable[] = "The native VPN service is unavailable.";
const char kStatusUnavailable[] = "VPN status is unavailable. Check system VPN settings.";

VpnStatus withMessage(VpnPhase phase, const char* message) { return {phase, QString::fromUtf8(message)}; }

} // namespace

// The four busy phases lie between resting states, while disconnected, connected and error are at
// rest.
bool isBusyPhase(VpnPhase phase) {
    switch (phase) {
    case VpnPhase::awaitingPermission:
    case VpnPhase::connecting:
    case VpnPhase::switching:
    case VpnPhase::disconnecting:
        return true;
    case VpnPhase::disconnected:
    case VpnPhase::connected:
    case VpnPhase::error:
        return false;
    }
    // Reached only for a value outside the enumeration, which counts as not busy.
    return false;
}

namespace statuses {
VpnStatus disconnected() { return {VpnPhase::disconnected, std::nullopt}; }
VpnStatus disconnecting() { return {VpnPhase::disconnecting, std::nullopt}; }
// Its phase is disconnected but it carries a message, so == against disconnected() is false.
VpnStatus stoppedWithCleanupPending() { return withMessage(VpnPhase::disconnected, kStoppedWithCleanupPending); }
VpnStatus previewOnly() { return withMessage(VpnPhase::error, kPreviewOnly); }
VpnStatus stopNotConfirmed() { return withMessage(VpnPhase::error, kStopNotConfirmed); }
VpnStatus serviceUnavailable() { return withMessage(VpnPhase::error, kServiceUnavailable); }
VpnStatus statusUnavailable() { return withMessage(VpnPhase::error, kStatusUnavailable); }
} // namespace statuses

} // namespace kelvo::ui
