import QtQuick
import QtQuick.Layouts
import KelvoVPN

// Confirmation before deleting installation data. `confirmed` is true only
// when "Delete data" was pressed; cancelling or dismissing leaves it false.
KDialog {
    id: dialog

    property bool confirmed: false

    objectName: "delete-dialog"
    focus: true
    titleText: "Delete installation data?"

    KText {
        Layout.fillWidth: true
        style: Theme.body
        color: Theme.onSurfaceVariant
        text: "This stops the VPN, requests deletion of this installation on the server, and removes saved access and preferences on this device. Server cleanup may need to finish before all records are removed. If the server cannot be reached, your access is kept so you can retry."
    }
    DialogActions {
        TextLinkButton {
            objectName: "delete-cancel"
            text: "Cancel"
            onClicked: dialog.close()
        }
        TextLinkButton {
            objectName: "delete-confirm"
            text: "Delete data"
            onClicked: {
                dialog.confirmed = true
                dialog.close()
            }
        }
    }
}
