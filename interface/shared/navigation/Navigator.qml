pragma Singleton
import QtQuick

// The application's page stack. The root hands it its StackView; screens
// push full pages (a Component or a URL, with initial properties) and pop.
QtObject {
    property var stack: null
    readonly property int depth: stack ? stack.depth : 0

    function push(page, properties) {
        if (!stack)
            return null
        return stack.push(page, properties || {})
    }

    function pop() {
        if (stack && stack.depth > 1)
            stack.pop()
    }
}
