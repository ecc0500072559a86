import QtQuick
import QtQuick.Controls.Basic as T
import QtQuick.Layouts
import KelvoVPN

// A vertically scrolling column with 24 points of margin whose content is
// at most `maximumWidth` wide and centred, so long texts keep a readable
// measure on a wide window. Children are laid out by a ColumnLayout.
// The control with the focus is kept in view and the keys scroll the
// column (Scrolling); with `takesFocus` the column itself is a Tab stop,
// for pages of text without controls.
Flickable {
    id: flick

    default property alias columnContent: column.data
    property real margin: 24
    property real maximumWidth: Theme.mainMaxWidth
    property alias spacing: column.spacing
    property bool takesFocus: false
    readonly property alias contentColumn: column
    readonly property Item focusedItem: Window.activeFocusItem

    anchors.fill: parent
    contentWidth: width
    contentHeight: column.implicitHeight + 2 * margin
    boundsBehavior: Flickable.StopAtBounds
    T.ScrollBar.vertical: T.ScrollBar { Accessible.name: "Position in page" }
    activeFocusOnTab: takesFocus
    onFocusedItemChanged: Scrolling.reveal(flick, focusedItem)
    Keys.onPressed: (event) => Scrolling.handleKey(flick, event)

    FocusRing {
        parent: flick
        inset: true
    }

    ColumnLayout {
        id: column
        y: flick.margin
        width: Math.min(flick.width - 2 * flick.margin, flick.maximumWidth)
        x: (flick.width - width) / 2
        spacing: 0
    }
}
