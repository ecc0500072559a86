import QtQuick
import KelvoVPN

// An outlined icon from the bundled Material Design Icons set.
// `name` is the set's own name (see icon-names.txt and Icons.qml for the
// meanings used across the app). Icons are decorative for assistive
// technology; the control around them carries the name.
Image {
    id: icon

    property string name
    property int size: Theme.iconSize
    property color color: ContentColor.hasInherited ? ContentColor.inherited : Theme.onSurfaceVariant

    function argb(c) {
        function hex(v) { return ("0" + Math.round(v * 255).toString(16)).slice(-2) }
        return hex(c.a) + hex(c.r) + hex(c.g) + hex(c.b)
    }

    width: size
    height: size
    sourceSize: Qt.size(size, size)
    source: name.length > 0 ? "image://kelvoicon/" + name + "/" + argb(color) : ""
    fillMode: Image.PreserveAspectFit
    smooth: true
    Accessible.ignored: true
}
