import QtQuick
import KelvoVPN
import "destinations.js" as Destinations

// The navigation of wide windows: the wordmark at the head, then the three
// destinations with their labels.
Item {
    id: rail

    property int currentIndex: 0
    signal activated(int index)

    objectName: "navigation-rail"
    implicitWidth: Math.max(96, head.implicitWidth + 40)

    Wordmark {
        id: head
        size: 24
        x: 20
        y: 24
    }

    // The tab list holds the three tabs alone, so each reports its place
    // ("2 of 3"); the wordmark stands outside it.
    Column {
        Accessible.role: Accessible.PageTabList
        Accessible.name: "Navigation"
        anchors.top: head.bottom
        anchors.topMargin: 32
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12
        Repeater {
            model: Destinations.all
            NavigationItem {
                required property var modelData
                required property int index
                destination: modelData
                selected: rail.currentIndex === index
                onActivated: rail.activated(index)
            }
        }
    }
}
