import QtQuick
import QtQuick.Controls.Basic as T
import KelvoVPN

// A choice chip: surface with an outline, or primary container with a
// primary border and a check mark when selected. Radius 12.
T.AbstractButton {
    id: chip

    property bool selected: false

    implicitHeight: 36
    implicitWidth: row.implicitWidth + 28
    checkable: false
    Accessible.role: Accessible.RadioButton
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.selectable: true
    Accessible.selected: selected

    background: Rectangle {
        radius: 12
        color: chip.selected ? Theme.primaryContainer : Theme.surface
        border.width: chip.selected ? 1.5 : 1
        border.color: chip.selected ? Theme.primary : Theme.outline
        Behavior on color { ColorAnimation { duration: Theme.animationDuration } }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.onSurface
            opacity: chip.down ? 0.10 : chip.hovered ? 0.05 : 0
        }
        FocusRing {
            anchors.margins: -3
            radius: parent.radius + 3
            shown: chip.visualFocus
        }
    }

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            KIcon {
                visible: chip.selected
                name: Icons.check
                size: 18
                color: Theme.onPrimaryContainer
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: chip.text
                font.pixelSize: 14
                font.weight: chip.selected ? Font.DemiBold : Font.Medium
                color: chip.selected ? Theme.onPrimaryContainer : Theme.onSurfaceVariant
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
