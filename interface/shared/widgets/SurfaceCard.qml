import QtQuick
import KelvoVPN

// A card on the surface colour with a hairline outline-variant border.
// Content is stacked in a column and clipped to the card. Rectangular
// clipping would leave row highlights square in the rounded corners, so the
// first and last shown rows are told the card's radius (rows that take it
// have `highlightTopRadius` and `highlightBottomRadius`).
Rectangle {
    id: card

    default property alias content: body.data
    property int padding: 0
    property alias spacing: body.spacing

    color: Theme.surface
    radius: 20
    border.width: 1
    border.color: Theme.outlineVariant
    implicitWidth: body.implicitWidth + 2 * padding
    implicitHeight: body.implicitHeight + 2 * padding
    clip: true

    Behavior on color { ColorAnimation { duration: Theme.animationDuration } }
    Behavior on radius { NumberAnimation { duration: Theme.animationDuration } }

    function roundEdgeRows() {
        const shown = body.visibleChildren
        for (let i = 0; i < shown.length; ++i) {
            const item = shown[i]
            if (item.highlightTopRadius === undefined)
                continue
            item.highlightTopRadius = i === 0 && card.padding === 0 ? card.radius : 0
            item.highlightBottomRadius = i === shown.length - 1 && card.padding === 0 ? card.radius : 0
        }
    }

    Column {
        id: body
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        onVisibleChildrenChanged: card.roundEdgeRows()
    }
    onRadiusChanged: roundEdgeRows()
}
