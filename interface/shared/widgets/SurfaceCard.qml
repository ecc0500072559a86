import QtQuick
import KelvoVPN

// A card on the surface colour with a hairline outline-variant border.
// Content is stacked in a column; rounded clipping keeps row highlights
// inside the corners.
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

    Column {
        id: body
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
    }
}
