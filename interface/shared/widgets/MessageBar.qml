import QtQuick
import KelvoVPN

// The application-wide floating message bar: inverse surface, shown for
// four seconds. The root holds one; screens call AppShell.showMessage(text).
Rectangle {
    id: bar

    property string text
    property int duration: Theme.messageDuration

    function show(message) {
        text = message
        shown = true
        timer.restart()
    }
    property bool shown: false

    objectName: "message-bar"
    visible: opacity > 0
    opacity: shown ? 1 : 0
    width: Math.min(parent ? parent.width - 32 : 480, 600)
    implicitHeight: Math.max(48, label.implicitHeight + 28)
    radius: 8
    color: Theme.inverseSurface
    z: 1000
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Behavior on opacity { NumberAnimation { duration: Theme.animationDuration } }

    Text {
        id: label
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        text: bar.text
        color: Theme.onInverseSurface
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }

    Timer {
        id: timer
        interval: bar.duration
        onTriggered: bar.shown = false
    }
}
