pragma Singleton
import QtQuick

// Where the keyboard focus goes when the view changes under it: into the
// first control of a screen, page or dialog that is shown, and back to the
// control that opened a page or dialog once it closes.
QtObject {
    function isInside(item, scope) {
        for (let node = item; node; node = node.parent) {
            if (node === scope)
                return true
        }
        return false
    }

    // The first control of `scope` in Tab order (`scope` itself when it
    // takes the focus), or null when it has none.
    function firstControl(scope) {
        if (!scope || !scope.visible)
            return null
        if (scope.activeFocusOnTab && scope.enabled)
            return scope
        const next = scope.nextItemInFocusChain(true)
        return next && next !== scope && isInside(next, scope) ? next : null
    }

    // Gives `item` the keyboard focus as Tab would; false when there is
    // nothing to focus.
    function give(item) {
        if (!item || !item.visible || !item.enabled || item === item.Window.contentItem)
            return false
        item.forceActiveFocus(Qt.TabFocusReason)
        return true
    }

    function enter(scope) {
        return give(firstControl(scope))
    }

    // Whether the focus has nowhere a person could see it: no item, the
    // window itself or a hidden item.
    function isLost(window) {
        const item = window ? window.activeFocusItem : null
        return !item || item === window.contentItem || !item.visible
    }

    // Up and Down from a row of a list: to the row before or after it in
    // Tab order, when that is a row too (`listRow`); the list ends where
    // another kind of control begins.
    function moveInList(event, row) {
        if (event.modifiers !== Qt.NoModifier || (event.key !== Qt.Key_Up && event.key !== Qt.Key_Down))
            return
        const next = row.nextItemInFocusChain(event.key === Qt.Key_Down)
        if (!next || next === row || next.listRow !== true)
            return
        event.accepted = true
        give(next)
    }
}
