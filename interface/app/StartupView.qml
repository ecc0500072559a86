import QtQuick
import KelvoVPN

// Shown until the controller has finished loading: emblem, name, spinner.
Item {
    objectName: "startup-view"

    Column {
        anchors.centerIn: parent
        spacing: 0
        Shield { anchors.horizontalCenter: parent.horizontalCenter }
        Item { width: 1; height: 25 }
        Wordmark { size: 30; anchors.horizontalCenter: parent.horizontalCenter }
        Item { width: 1; height: 8 }
        Item { width: 1; height: 24 }
        ProgressCircle {
            anchors.horizontalCenter: parent.horizontalCenter
            strokeWidth: 2
        }
    }
}
