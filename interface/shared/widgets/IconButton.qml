import QtQuick
import QtQuick.Controls.Basic as T
import KelvoVPN

// A round 48 x 48 icon button with a tooltip that doubles as its
// accessible name.
T.ToolButton {
    id: control

    property string iconName
    property int iconSize: 24
    property color iconColor: Theme.onSurfaceVariant
    property string tooltip

    implicitWidth: 48
    implicitHeight: 48
    padding: 0
    Accessible.role: Accessible.Button
    Accessible.name: tooltip
    Keys.onPressed: (event) => Activation.handle(event, () => control.clicked())

    T.ToolTip.visible: hovered && tooltip.length > 0
    T.ToolTip.text: tooltip
    T.ToolTip.delay: 600

    contentItem: Item {
        KIcon {
            anchors.centerIn: parent
            name: control.iconName
            size: control.iconSize
            color: control.iconColor
        }
    }

    background: Rectangle {
        radius: width / 2
        color: Theme.onSurface
        opacity: control.down ? 0.12 : control.hovered ? 0.06 : 0
    }
    FocusRing { targetRadius: control.width / 2 }
}
