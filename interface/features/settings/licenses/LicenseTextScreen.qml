import QtQuick
import QtQuick.Controls.Basic as T
import KelvoVPN

// The licence text of one registry entry, paragraph by paragraph. The text
// is read from the asset bundle when the page opens.
TitleBarPage {
    id: screen

    property int entryIndex: -1
    readonly property var paragraphs: LicenseList.paragraphs(entryIndex)

    objectName: "license-text-screen"

    KText {
        visible: screen.paragraphs.length === 0
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 48)
        text: "This license text could not be loaded."
        style: Theme.body
        color: Theme.onSurfaceVariant
        horizontalAlignment: Text.AlignHCenter
    }

    ListView {
        id: list
        objectName: "license-paragraphs"
        anchors.fill: parent
        anchors.topMargin: 8
        model: screen.paragraphs
        spacing: 12
        boundsBehavior: Flickable.StopAtBounds
        T.ScrollBar.vertical: T.ScrollBar { }
        header: Item { height: 16 }
        footer: Item { height: 24 }

        delegate: SelectableLine {
            required property string modelData
            x: Math.max(24, (list.width - width) / 2)
            width: Math.min(list.width - 48, Theme.mainMaxWidth)
            text: modelData
            style: Theme.body
        }
    }
}
