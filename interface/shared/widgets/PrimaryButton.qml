import QtQuick
import QtQuick.Controls.Basic as T
import KelvoVPN

// The filled primary button: primary background, on-primary label, radius 16.
T.Button {
    id: control

    property string iconName

    implicitHeight: 52
    implicitWidth: Math.max(120, contentItem.implicitWidth + leftPadding + rightPadding)
    leftPadding: 24
    rightPadding: 24
    font.pixelSize: 15
    font.weight: Font.DemiBold
    Accessible.role: Accessible.Button
    Accessible.name: text
    Keys.onPressed: (event) => Activation.handle(event, () => control.clicked())

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            KIcon {
                visible: control.iconName.length > 0
                name: control.iconName
                size: 20
                color: label.color
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: label
                text: control.text
                font: control.font
                color: control.enabled ? Theme.onPrimary : Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.38)
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    background: Rectangle {
        radius: 16
        color: control.enabled ? Theme.primary
                               : Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.12)
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.onPrimary
            opacity: !control.enabled ? 0 : control.down ? 0.14 : control.hovered ? 0.08 : 0
        }
    }

    FocusRing { targetRadius: 16 }
}
