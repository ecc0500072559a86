import QtQuick

// One text style of the theme: font size, weight, line height (a multiple of
// the size; 0 keeps the font's own), letter spacing and colour.
QtObject {
    id: style

    property real size: 15
    property int weight: Font.Normal
    property real lineHeight: 0
    property real letterSpacing: 0
    property color color: "black"

    // A fixed line height puts all its extra room below the glyphs; half of
    // it moved above centres them on the line.
    readonly property real leadingShift: lineHeight > 0
                                         ? Math.max(0, (Math.round(size * lineHeight) - metrics.height) / 2) : 0

    readonly property FontMetrics metrics: FontMetrics {
        font.pixelSize: style.size
        font.weight: style.weight
    }
}
