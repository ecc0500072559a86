pragma Singleton
import QtQuick

// The home screen's words for each VPN phase.
QtObject {
    readonly property var byPhase: ({
        "disconnected": "Not connected",
        "awaitingPermission": "Allow VPN access",
        "connecting": "Connecting",
        "connected": "Checking connection",
        "switching": "Changing location",
        "disconnecting": "Disconnecting",
        "error": "Connection unavailable"
    })

    function label(phase) {
        return byPhase[phase] || byPhase["disconnected"]
    }
}
