import QtQuick
import KelvoVPN

// Emblem and product name in one row of minimal width; in a narrow space the
// emblem stays whole and the name wraps.
Item {
    id: wordmark

    property real size: 25
    readonly property real emblemWidth: emblem.width + 10

    implicitWidth: emblemWidth + name.implicitWidth
    implicitHeight: Math.max(emblem.height, name.height)
    Accessible.role: Accessible.StaticText
    Accessible.name: "KelvoVPN"

    Rectangle {
        id: emblem
        width: 23 + 16
        height: 23 + 16
        radius: 12
        color: Theme.primaryContainer
        anchors.verticalCenter: parent.verticalCenter
        Accessible.ignored: true

        KIcon {
            anchors.centerIn: parent
            name: Icons.shieldRounded
            size: 23
            color: Theme.onPrimaryContainer
        }
    }

    Text {
        id: name
        x: wordmark.emblemWidth
        width: Math.min(implicitWidth, Math.max(0, wordmark.width - wordmark.emblemWidth))
        anchors.verticalCenter: parent.verticalCenter
        text: "KelvoVPN"
        color: Theme.onSurface
        font.pixelSize: wordmark.size
        font.weight: Font.DemiBold
        font.letterSpacing: -0.6
        wrapMode: Text.WrapAnywhere
        Accessible.ignored: true
    }
}
