import QtQuick
import QtQuick.Layouts
import KelvoVPN

// A list row: optional leading item, title, optional subtitle and trailing
// item. 18 points of horizontal and at least 14 of vertical margin.
// `clicked` fires on a tap while the row is enabled and `interactive`.
Item {
    id: row

    property Item leading
    property Item trailing
    property string title
    property string subtitle
    property int subtitleLines: 1
    property bool interactive: true
    property bool selected: false
    property color titleColor: Theme.onSurface
    property color subtitleColor: Theme.onSurfaceVariant
    property int horizontalPadding: 18
    property int verticalPadding: 14
    property int minimumHeight: subtitle.length > 0 ? 72 : 56
    // Set by a rounded card for its first and last rows.
    property real highlightTopRadius: 0
    property real highlightBottomRadius: 0

    signal clicked()

    implicitWidth: 320
    implicitHeight: Math.max(minimumHeight, content.implicitHeight + 2 * verticalPadding)
    width: parent ? parent.width : implicitWidth
    opacity: enabled ? 1 : 0.38

    Accessible.role: interactive ? Accessible.Button : Accessible.ListItem
    Accessible.name: subtitle.length > 0 ? title + ", " + subtitle : title
    Accessible.selectable: selected
    Accessible.selected: selected
    Accessible.onPressAction: if (row.enabled && row.interactive) row.clicked()

    // Reachable with Tab; Return, Enter and Space act like a click.
    activeFocusOnTab: interactive && enabled
    Keys.onPressed: (event) => { if (row.interactive) Activation.handle(event, () => row.clicked()) }

    onLeadingChanged: if (leading) leading.parent = leadingSlot
    onTrailingChanged: if (trailing) trailing.parent = trailingSlot

    RowHighlight {
        anchors.fill: parent
        color: Theme.onSurface
        topRadius: row.highlightTopRadius
        bottomRadius: row.highlightBottomRadius
        opacity: !row.interactive || !row.enabled ? 0
                 : mouse.pressed ? 0.10 : mouse.containsMouse ? 0.05 : 0
    }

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

    FocusRing {
        shown: row.activeFocus
        radius: Math.max(4, Math.min(row.highlightTopRadius, row.highlightBottomRadius) - 1)
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: row.interactive && row.enabled
        hoverEnabled: true
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.clicked()
    }
}
