import QtQuick
import KelvoVPN

// The keyboard focus mark: a primary outline just inside its parent, shown
// while `shown` holds (keyboard focus on the control it marks).
Rectangle {
    property bool shown: false

    anchors.fill: parent
    anchors.margins: 1
    color: "transparent"
    border.width: 2
    border.color: Theme.primary
    visible: shown
}
