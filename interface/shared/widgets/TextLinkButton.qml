import QtQuick
import QtQuick.Controls.Basic as T
import KelvoVPN

// A text button: primary label, at least 48 x 48, a soft highlight on press.
T.Button {
    id: control

    property color textColor: Theme.primary

    implicitHeight: 48
    implicitWidth: Math.max(48, contentItem.implicitWidth + leftPadding + rightPadding)
    leftPadding: 12
    rightPadding: 12
    font.pixelSize: 15
    font.weight: Font.DemiBold
    Accessible.role: Accessible.Button
    Accessible.name: text
    Keys.onPressed: (event) => Activation.handle(event, () => control.clicked())

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.enabled ? control.textColor
                               : Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.38)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }

    background: Rectangle {
        radius: 20
        color: control.textColor
        opacity: !control.enabled ? 0 : control.down ? 0.12 : control.hovered ? 0.08 : 0
    }

    FocusRing { targetRadius: 20 }
}
