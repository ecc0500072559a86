import QtQuick
import KelvoVPN

// A list row that acts: `clicked` fires on a tap, on Return, Enter or
// Space, and on the accessibility press action, while the row is enabled.
// Up and Down move to the neighbouring row of the same list; in a
// `focusGroup` (one Tab stop for the whole list) the group moves instead.
InfoRow {
    id: row

    property bool selected: false
    property FocusGroup focusGroup: null
    readonly property bool checkedInGroup: selected
    readonly property bool listRow: true

    signal clicked()

    opacity: enabled ? 1 : 0.38

    Accessible.role: Accessible.Button
    Accessible.selectable: selected
    Accessible.selected: selected
    Accessible.onPressAction: if (row.enabled) row.clicked()

    activeFocusOnTab: enabled && (!focusGroup || focusGroup.tabStop === row)
    onActiveFocusChanged: if (activeFocus && focusGroup) focusGroup.current = row
    Keys.onPressed: (event) => {
        Activation.handle(event, () => row.clicked())
        if (event.accepted)
            return
        if (focusGroup)
            focusGroup.handleKey(event, row)
        else
            FocusKeeper.moveInList(event, row)
    }

    RowHighlight {
        z: -1
        anchors.fill: parent
        color: Theme.onSurface
        topRadius: row.highlightTopRadius
        bottomRadius: row.highlightBottomRadius
        opacity: !row.enabled ? 0 : mouse.pressed ? 0.10 : mouse.containsMouse ? 0.05 : 0
    }

    FocusRing {
        inset: true
        targetRadius: Math.max(6, Math.min(row.highlightTopRadius, row.highlightBottomRadius))
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: row.enabled
        hoverEnabled: true
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.clicked()
    }
}
