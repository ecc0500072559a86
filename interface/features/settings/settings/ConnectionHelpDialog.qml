import QtQuick
import QtQuick.Layouts
import KelvoVPN

// "While connected": what keeps or interrupts the VPN on this platform.
KDialog {
    id: dialog

    property bool usesPrivilegedDesktopHelper: false

    focus: true
    titleText: "While connected"

    KText {
        Layout.fillWidth: true
        style: Theme.body
        color: Theme.onSurfaceVariant
        text: dialog.usesPrivilegedDesktopHelper
              ? "Minimizing KelvoVPN keeps the connection running. Closing the app disconnects it and restores network settings. Sleep or network changes can interrupt the VPN. Always-on and a kill switch are not available."
              : "The system VPN can continue when you leave the app. Network changes, a restart or system restrictions may interrupt it. Always-on and a kill switch are not available."
    }
    DialogActions {
        TextLinkButton {
            objectName: "help-done"
            text: "Done"
            onClicked: dialog.close()
        }
    }
}
