import QtQuick
import QtQuick.Controls.Basic as T
import KelvoVPN

// A scrolling document that can be read with the keyboard: a Tab stop with
// the focus mark, scrolled by the arrows, PageUp, PageDown, Home and End.
// Assistive technology sees a document named `title` holding the text.
Flickable {
    id: view

    property string title

    contentWidth: width
    boundsBehavior: Flickable.StopAtBounds
    T.ScrollBar.vertical: T.ScrollBar { Accessible.name: "Position in document" }
    activeFocusOnTab: true
    Keys.onPressed: (event) => Scrolling.handleKey(view, event)
    Accessible.role: Accessible.Document
    Accessible.name: title

    FocusRing {
        parent: view
        inset: true
    }
}
