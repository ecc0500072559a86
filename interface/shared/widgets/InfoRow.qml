import QtQuick
import QtQuick.Layouts
import KelvoVPN

// A row of information: optional leading item, title, optional subtitle
// and trailing item, 18 points of horizontal and at least 14 of vertical
// margin. It has no action; ListRow is the row that does.
Item {
    id: row

    property Item leading
    property Item trailing
    property string title
    property string subtitle
    property int subtitleLines: 1
    property color titleColor: Theme.onSurface
    property color subtitleColor: Theme.onSurfaceVariant
    property int horizontalPadding: 18
    property int verticalPadding: 14
    property int minimumHeight: subtitle.length > 0 ? 72 : 56
    // Set by a rounded card for its first and last rows.
    property real highlightTopRadius: 0
    property real highlightBottomRadius: 0

    implicitWidth: 320
    implicitHeight: Math.max(minimumHeight, content.implicitHeight + 2 * verticalPadding)
    width: parent ? parent.width : implicitWidth

    Accessible.role: Accessible.StaticText
    Accessible.name: subtitle.length > 0 ? title + ", " + subtitle : title

    onLeadingChanged: if (leading) leading.parent = leadingSlot
    onTrailingChanged: if (trailing) trailing.parent = trailingSlot

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: row.horizontalPadding
        anchors.rightMargin: row.horizontalPadding
        anchors.topMargin: row.verticalPadding
        anchors.bottomMargin: row.verticalPadding
        spacing: 16

        Item {
            id: leadingSlot
            visible: row.leading !== null
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: row.leading ? row.leading.width : 0
            implicitHeight: row.leading ? row.leading.height : 0
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2

            KText {
                Layout.fillWidth: true
                text: row.title
                style: Theme.largeBody
                color: row.titleColor
                Accessible.ignored: true
            }
            KText {
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                style: Theme.body
                color: row.subtitleColor
                maximumLineCount: row.subtitleLines > 0 ? row.subtitleLines + 1 : 100
                Accessible.ignored: true
            }
        }

        Item {
            id: trailingSlot
            visible: row.trailing !== null
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: row.trailing ? row.trailing.width : 0
            implicitHeight: row.trailing ? row.trailing.height : 0
        }
    }
}
