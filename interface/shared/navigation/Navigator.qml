pragma Singleton
import QtQuick

// The application's page stack. The root hands it its StackView; screens
// push full pages (a Component or a URL, with initial properties) and pop.
// Popping a page gives the keyboard focus back to the control that had it
// when the page was pushed; the root focuses a pushed page's first control,
// and the first control of what is shown when the opener is gone.
QtObject {
    property var stack: null
    readonly property int depth: stack ? stack.depth : 0
    // The focused item at each push, one per page above the base.
    property var openers: []
    onStackChanged: openers = []

    function push(page, properties) {
        if (!stack)
            return null
        const opener = stack.Window.activeFocusItem
        const pushed = stack.push(page, properties || {})
        if (pushed)
            openers = openers.concat([opener])
        return pushed
    }

    function pop() {
        if (!stack || stack.depth <= 1)
            return
        const opener = openers.length > 0 ? openers[openers.length - 1] : null
        openers = openers.slice(0, -1)
        stack.pop()
        if (opener && opener.visible && opener.enabled && opener !== stack.Window.contentItem)
            opener.forceActiveFocus(Qt.TabFocusReason)
    }
}
