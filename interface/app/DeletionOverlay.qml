import QtQuick
import KelvoVPN

// Covers the whole window while installation data is being deleted and
// swallows every pointer, wheel and key event so nothing below reacts.
Rectangle {
    id: overlay

    property bool deleting: false

    objectName: "deletion-overlay"
    anchors.fill: parent
    visible: deleting
    color: Qt.rgba(Theme.pageBackground.r, Theme.pageBackground.g, Theme.pageBackground.b, 0.97)
    z: 900

    onDeletingChanged: if (deleting) forceActiveFocus()

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        preventStealing: true
        onWheel: (wheel) => { wheel.accepted = true }
    }

    Keys.onPressed: (event) => { event.accepted = true }
    Keys.onReleased: (event) => { event.accepted = true }
    Keys.onShortcutOverride: (event) => { event.accepted = true }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 400)
        spacing: 24
        ProgressCircle {
            anchors.horizontalCenter: parent.horizontalCenter
            strokeWidth: 2
        }
        KText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Deleting installation data…"
            // No live-region property in Qt 6.4: the alert role makes
            // screen readers announce the text when the overlay appears.
            Accessible.role: Accessible.AlertMessage
        }
    }
}
