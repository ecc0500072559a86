pragma Singleton
import QtQuick

// Return, Enter and Space act on a focused row, tab or option like a click.
// Disabled items get no key events, so callers need not check for that.
QtObject {
    function handle(event, action) {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter && event.key !== Qt.Key_Space)
            return
        event.accepted = true
        action()
    }
}
