import QtQuick
import QtQuick.Controls
import KelvoVPN

// A window body like the application's: a page stack the navigation
// helpers push onto and the application-wide message bar.
Item {
    id: harness

    property alias stack: stack
    property alias messageBar: bar
    readonly property Item overlay: Overlay.overlay

    width: 600
    height: 1600

    Rectangle { anchors.fill: parent; color: Theme.pageBackground }

    StackView {
        id: stack
        anchors.fill: parent
        pushEnter: null
        pushExit: null
        popEnter: null
        popExit: null
    }

    MessageBar {
        id: bar
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
    }

    Connections {
        target: AppShell
        function onMessageRequested(text) { bar.show(text) }
    }

    Component.onCompleted: Navigator.stack = stack
}
