import QtQuick
import KelvoVPN

// The full-width connect button: "Connect" with a power symbol, or while
// busy "Cancel connection" with a cross. It is never disabled.
PrimaryButton {
    property bool busy: false

    objectName: "connect-button"
    width: parent ? parent.width : implicitWidth
    text: busy ? "Cancel connection" : "Connect"
    iconName: busy ? Icons.close : Icons.power
}
