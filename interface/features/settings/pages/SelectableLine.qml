import QtQuick
import KelvoVPN

// Text that can be selected and copied (an address to write to).
TextEdit {
    property TextStyle style: Theme.body

    readOnly: true
    selectByMouse: true
    persistentSelection: true
    wrapMode: TextEdit.Wrap
    font.pixelSize: style.size
    font.weight: style.weight
    color: style.color
    selectionColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.25)
    selectedTextColor: color
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
