import QtQuick

// The hover and press tint of a row. At the top or bottom of a rounded card
// its corners follow the card's rounding (rectangular clipping alone would
// tint the card's corners square). Built from three pieces that do not
// overlap, so a translucent tint stays even.
Item {
    id: highlight

    property color color
    property real topRadius: 0
    property real bottomRadius: 0

    Item {
        id: top
        width: parent.width
        height: Math.min(highlight.topRadius, parent.height / 2)
        clip: true
        Rectangle {
            width: parent.width
            height: 2 * parent.height
            radius: highlight.topRadius
            color: highlight.color
        }
    }
    Rectangle {
        y: top.height
        width: parent.width
        height: parent.height - top.height - bottom.height
        color: highlight.color
    }
    Item {
        id: bottom
        y: parent.height - height
        width: parent.width
        height: Math.min(highlight.bottomRadius, parent.height / 2)
        clip: true
        Rectangle {
            y: -parent.height
            width: parent.width
            height: 2 * parent.height
            radius: highlight.bottomRadius
            color: highlight.color
        }
    }
}
