import QtQuick
import KelvoVPN

// The page background behind a page's content.
Rectangle {
    default property alias content: holder.data
    color: Theme.pageBackground

    Item {
        id: holder
        anchors.fill: parent
    }
}
