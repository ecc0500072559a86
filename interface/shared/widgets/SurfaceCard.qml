import QtQuick
import QtQuick.Shapes
import KelvoVPN

// A card on the surface colour with a hairline outline-variant border.
// Content is stacked in a column and clipped to the rounded shape: clip
// alone cuts a rectangle, so the corners outside the rounding are covered
// again in `backdrop`, the colour behind the card, and the border is drawn
// on top of everything.
Rectangle {
    id: card

    default property alias content: body.data
    property int padding: 0
    property alias spacing: body.spacing
    property color backdrop: Theme.pageBackground

    color: Theme.surface
    radius: 20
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

    // Top left, top right, bottom right, bottom left.
    Repeater {
        model: 4
        Shape {
            required property int index
            width: card.radius
            height: card.radius
            x: index === 1 || index === 2 ? card.width - width : 0
            y: index >= 2 ? card.height - height : 0
            rotation: 90 * index
            ShapePath {
                fillColor: card.backdrop
                strokeColor: "transparent"
                startX: 0; startY: 0
                PathLine { x: card.radius; y: 0 }
                PathArc { x: 0; y: card.radius; radiusX: card.radius; radiusY: card.radius; direction: PathArc.Counterclockwise }
                PathLine { x: 0; y: 0 }
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: card.radius
        border.width: 1
        border.color: Theme.outlineVariant
    }
}
