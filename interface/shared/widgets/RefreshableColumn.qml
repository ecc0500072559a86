import QtQuick
import KelvoVPN

// A vertically scrolling column that can always be pulled down, also when
// its content is shorter than the view. Releasing a pull beyond the
// threshold emits `refreshRequested`; the indicator then stays until the
// owner sets `refreshing` back to false (when its refresh has completed).
// The control with the focus is kept in view and the keys scroll the
// column (Scrolling).
Flickable {
    id: view

    default property alias content: column.data
    property alias spacing: column.spacing
    property real horizontalMargin: 24
    property real topMargin: 20
    property real bottomMargin: 24
    property real indicatorStroke: 2.5
    property bool refreshing: false
    readonly property real pullThreshold: 72
    readonly property Item focusedItem: Window.activeFocusItem

    signal refreshRequested()

    contentWidth: width
    contentHeight: column.implicitHeight + topMargin + bottomMargin
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.DragOverBounds
    boundsMovement: Flickable.FollowBoundsBehavior
    clip: true
    onFocusedItemChanged: Scrolling.reveal(view, focusedItem)
    Keys.onPressed: (event) => Scrolling.handleKey(view, event)

    onDragEnded: {
        if (-contentY >= pullThreshold && !refreshing)
            refreshRequested()
    }

    Column {
        id: column
        x: view.horizontalMargin
        y: view.topMargin
        width: view.width - 2 * view.horizontalMargin
        spacing: 16
    }

    // The pull indicator rides on the content's top edge while pulling and
    // parks below the top while a refresh runs.
    Rectangle {
        id: indicator
        objectName: "refresh-indicator"
        parent: view
        width: 40
        height: 40
        radius: 20
        x: (view.width - width) / 2
        y: view.refreshing ? 12 : Math.min(12, -view.contentY - height - 4)
        visible: view.refreshing || view.contentY < -8
        color: Theme.surface
        border.width: 1
        border.color: Theme.outlineVariant
        z: 10
        Accessible.role: Accessible.ProgressBar
        Accessible.name: "Refreshing"
        Accessible.ignored: !view.refreshing

        ProgressCircle {
            anchors.centerIn: parent
            width: 24
            height: 24
            strokeWidth: view.indicatorStroke
            running: view.refreshing
            rotation: view.refreshing ? 0 : Math.min(1, -view.contentY / view.pullThreshold) * 270
        }
    }
}
