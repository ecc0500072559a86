import QtQuick
import QtQuick.Layouts
import KelvoVPN
import "destinations.js" as Destinations

// The navigation of narrow windows: a 76-point bar on the surface colour.
Rectangle {
    id: bar

    property int currentIndex: 0
    signal activated(int index)

    objectName: "navigation-bar"
    implicitHeight: 76
    color: Theme.surface
    Accessible.role: Accessible.PageTabList
    Accessible.name: "Navigation"

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.outlineVariant
    }

    RowLayout {
        anchors.fill: parent
        anchors.topMargin: 8
        spacing: 0
        Repeater {
            model: Destinations.all
            NavigationItem {
                required property var modelData
                required property int index
                Layout.fillWidth: true
                Layout.fillHeight: true
                destination: modelData
                selected: bar.currentIndex === index
                onActivated: bar.activated(index)
            }
        }
    }
}
