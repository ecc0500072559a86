import QtQuick
import QtQuick.Controls.Basic as T
import KelvoVPN

// A choice chip: surface with an outline, or primary container with a
// primary border and a check mark when selected. Radius 12.
// A radio button to assistive technology, checked while selected. In a
// `focusGroup` the chips of a row share one Tab stop and Left and Right
// move between them.
T.RadioButton {
    id: chip

    property bool selected: false
    property FocusGroup focusGroup: null
    readonly property bool checkedInGroup: selected

    implicitHeight: 36
    implicitWidth: row.implicitWidth + 28
    padding: 0
    spacing: 0
    indicator: null
    // The owner decides what is selected; `checked` follows it.
    checked: selected
    autoExclusive: false
    Accessible.name: text

    activeFocusOnTab: !focusGroup || focusGroup.tabStop === chip
    onActiveFocusChanged: if (activeFocus && focusGroup) focusGroup.current = chip
    Keys.onPressed: (event) => {
        Activation.handle(event, () => chip.clicked())
        if (!event.accepted && focusGroup)
            focusGroup.handleKey(event, chip)
    }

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
    }

    FocusRing { targetRadius: 12 }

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
