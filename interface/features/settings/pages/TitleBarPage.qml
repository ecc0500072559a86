import QtQuick
import QtQuick.Layouts
import KelvoVPN

// A full page pushed over the main view: a title bar with a back control
// and the title at the leading edge, over the page background. The page's
// content fills the area below the bar.
PageBody {
    id: page

    property string title
    default property alias pageContent: body.data
    // Runs when the page leaves the stack (back control or Navigator.pop()).
    signal closed()

    objectName: "titled-page"
    Accessible.role: Accessible.Pane
    Accessible.name: title

    Component.onDestruction: closed()

    // Escape and Alt+Left leave the page as the back control does; scroll
    // keys that no control took scroll the page's content.
    Keys.onPressed: (event) => {
        if (Scrolling.isLeaveKey(event)) {
            event.accepted = true
            Navigator.pop()
            return
        }
        const view = Scrolling.firstView(body)
        if (view)
            Scrolling.handleKey(view, event)
    }

    Rectangle {
        id: bar
        width: parent.width
        height: 64
        color: Theme.pageBackground
        z: 1

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 16
            spacing: 4

            IconButton {
                objectName: "back"
                iconName: Icons.back
                iconColor: Theme.onSurface
                tooltip: "Back"
                onClicked: Navigator.pop()
            }
            KText {
                Layout.fillWidth: true
                text: page.title
                style: Theme.largeTitle
                elide: Text.ElideRight
                maximumLineCount: 1
                Accessible.role: Accessible.Heading
            }
        }
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
    }
}
