import QtQuick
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

    DocumentView {
        id: list
        objectName: "license-document"
        visible: screen.paragraphs.length > 0
        anchors.fill: parent
        anchors.topMargin: 8
        contentHeight: 16 + paragraphColumn.implicitHeight + 24
        title: screen.title

        // Every paragraph exists at once, so the whole text is in the
        // accessibility tree and not only the part on screen.
        Column {
            id: paragraphColumn
            objectName: "license-paragraphs"
            readonly property int count: lines.count
            y: 16
            width: list.width
            spacing: 12

            Repeater {
                id: lines
                model: screen.paragraphs

                SelectableLine {
                    required property string modelData
                    x: Math.max(24, (list.width - width) / 2)
                    width: Math.min(list.width - 48, Theme.mainMaxWidth)
                    text: modelData
                    style: Theme.body
                }
            }
        }
    }
}
