import QtQuick
import KelvoVPN

// One destination of the navigation rail or bar: an icon in a pill that is
// tinted when selected, and its label underneath.
Item {
    id: item

    property var destination
    property bool selected: false
    signal activated()
    readonly property bool navigationItem: true

    objectName: destination.key
    implicitWidth: 80
    implicitHeight: 60
    Accessible.role: Accessible.PageTab
    Accessible.name: destination.label
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: item.activated()

    activeFocusOnTab: true
    Keys.onPressed: (event) => Activation.handle(event, () => item.activated())

    Rectangle {
        id: pill
        anchors.horizontalCenter: parent.horizontalCenter
        y: 2
        width: 60
        height: 32
        radius: 16
        color: item.selected ? Theme.primaryContainer
                             : Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b,
                                       mouse.containsMouse ? 0.06 : 0)
        Behavior on color { ColorAnimation { duration: Theme.animationDuration } }
        FocusRing {
            targetRadius: 16
            shown: item.activeFocus
        }
        KIcon {
            anchors.centerIn: parent
            name: item.selected ? item.destination.selectedIcon : item.destination.icon
            color: item.selected ? Theme.onPrimaryContainer : Theme.onSurfaceVariant
        }
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: pill.bottom
        anchors.topMargin: 4
        text: item.destination.label
        font.pixelSize: 13
        font.weight: item.selected ? Font.DemiBold : Font.Normal
        color: item.selected ? Theme.primary : Theme.onSurfaceVariant
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: item.activated()
    }
}
