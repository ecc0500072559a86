import QtQuick

// One text style of the theme: font size, weight, line height (a multiple of
// the size; 0 keeps the font's own), letter spacing and colour.
QtObject {
    property real size: 15
    property int weight: Font.Normal
    property real lineHeight: 0
    property real letterSpacing: 0
    property color color: "black"
}
