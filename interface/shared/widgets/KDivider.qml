import QtQuick
import KelvoVPN

// A 1-point divider in the outline-variant colour, optionally indented.
Item {
    property real indent: 0
    property bool vertical: false

    implicitWidth: vertical ? 1 : 100
    implicitHeight: vertical ? 100 : 1
    width: vertical ? 1 : (parent ? parent.width : implicitWidth)
    Accessible.ignored: true

    Rectangle {
        x: parent.vertical ? 0 : parent.indent
        width: parent.vertical ? 1 : parent.width - parent.indent
        height: parent.height
        color: Theme.outlineVariant
    }
}
