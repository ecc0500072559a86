import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic as T
import QtQuick.Layouts
import KelvoVPN

// A modal dialog on the surface colour: title, content and a row of text
// buttons at the end. Dismissing it (Escape, a click outside) rejects it.
T.Dialog {
    id: dialog

    property string titleText
    default property alias content: body.data

    parent: Overlay.overlay
    modal: true
    anchors.centerIn: parent
    width: Math.min(560, (parent ? parent.width : 600) - 48)
    padding: 24
    topPadding: 24
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    // The popup reports itself as a dialog named by its title; the title
    // is drawn by the header below.
    title: titleText

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.32) }

    background: Rectangle {
        radius: 28
        color: Theme.surface
    }

    header: KText {
        visible: dialog.titleText.length > 0
        text: dialog.titleText
        style: Theme.largeTitle
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
    }

    contentItem: ColumnLayout {
        id: body
        spacing: 8
    }

    footer: null
}
