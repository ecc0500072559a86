import QtQuick
import QtQuick.Controls.Basic as T
import KelvoVPN

// A filled search field: leading search icon, hint, and a clear button that
// shows only while there is text. Radius 16; 1-point outline when idle,
// 2-point primary border when focused.
T.TextField {
    id: field

    property string clearTooltip: "Clear search"
    signal cleared()

    implicitHeight: 56
    leftPadding: 16 + 24 + 12
    rightPadding: text.length > 0 ? 48 + 4 : 16
    topPadding: 16
    bottomPadding: 16
    font.pixelSize: 16
    color: Theme.onSurface
    placeholderTextColor: Theme.onSurfaceVariant
    selectionColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.25)
    selectedTextColor: Theme.onSurface
    verticalAlignment: TextInput.AlignVCenter
    Accessible.role: Accessible.EditableText
    Accessible.name: placeholderText
    Accessible.searchEdit: true

    cursorDelegate: Rectangle {
        width: 2
        color: Theme.primary
        visible: field.cursorVisible
    }

    background: Rectangle {
        radius: 16
        color: Theme.surface
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Theme.primary : Theme.outline
    }

    KIcon {
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        name: Icons.search
        color: Theme.onSurfaceVariant
    }

    FocusRing { targetRadius: 16 }

    IconButton {
        objectName: "clear-search"
        visible: field.text.length > 0
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        iconName: Icons.close
        iconSize: 20
        tooltip: field.clearTooltip
        onClicked: {
            const fromKeyboard = activeFocus
            field.clear()
            field.cleared()
            // The button hides with the text; the focus stays in the field.
            if (fromKeyboard)
                field.forceActiveFocus(Qt.TabFocusReason)
        }
    }
}
