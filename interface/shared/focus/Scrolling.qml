pragma Singleton
import QtQuick

// Keyboard behaviour shared by every scrolling area (Flickable): the
// control that gets the focus is scrolled into view, and the arrows,
// PageUp, PageDown, Home and End (also with Ctrl) scroll the area when the
// focused control leaves them unused.
QtObject {
    readonly property real lineStep: 48
    // Room left around a revealed control for its focus mark.
    readonly property real revealMargin: 12

    // The scroll range; the views here set no Flickable margins (a column
    // may have margin properties of its own, inside its content).
    function top(view) { return view.originY }
    function bottom(view) { return Math.max(top(view), view.originY + view.contentHeight - view.height) }
    function scrollTo(view, y) {
        view.cancelFlick()
        view.contentY = Math.max(top(view), Math.min(bottom(view), y))
    }

    // Scrolls `view` as little as needed to show all of `item`, when `item`
    // lies inside it.
    function reveal(view, item) {
        if (!view || !item || item === view || !view.contentItem)
            return
        let inside = false
        for (let node = item.parent; node; node = node.parent) {
            if (node === view.contentItem) {
                inside = true
                break
            }
        }
        if (!inside)
            return
        const area = item.mapToItem(view.contentItem, 0, 0, item.width, item.height)
        const first = area.y - revealMargin
        const last = area.y + area.height + revealMargin
        if (first < view.contentY)
            scrollTo(view, first)
        else if (last > view.contentY + view.height)
            scrollTo(view, Math.min(first, last - view.height))
    }

    // The first shown scrolling area among the children of `item`.
    function firstView(item) {
        const children = item ? item.children : []
        for (let i = 0; i < children.length; ++i) {
            if (children[i].visible && children[i].flickableDirection !== undefined)
                return children[i]
        }
        return null
    }

    // Escape and the platform's Back shortcut (Alt+Left), which leave a page.
    function isLeaveKey(event) {
        return (event.key === Qt.Key_Escape && event.modifiers === Qt.NoModifier) || event.matches(StandardKey.Back)
    }

    function handleKey(view, event) {
        if (event.modifiers & (Qt.AltModifier | Qt.ShiftModifier | Qt.MetaModifier))
            return
        const page = Math.max(lineStep, view.height - lineStep)
        const control = (event.modifiers & Qt.ControlModifier) !== 0
        let target
        switch (event.key) {
        case Qt.Key_Up: target = view.contentY - lineStep; break
        case Qt.Key_Down: target = view.contentY + lineStep; break
        case Qt.Key_PageUp: target = view.contentY - page; break
        case Qt.Key_PageDown: target = view.contentY + page; break
        case Qt.Key_Home: target = top(view); break
        case Qt.Key_End: target = bottom(view); break
        default: return
        }
        if (control && event.key !== Qt.Key_Home && event.key !== Qt.Key_End)
            return
        event.accepted = true
        scrollTo(view, target)
    }
}
