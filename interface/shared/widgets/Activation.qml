pragma Singleton
import QtQuick

// The one keyboard activation of the interface: Return, Enter and Space
// press a focused button, row, tab or option like a click. Disabled items
// get no key events, so callers need not check for that. A held key
// presses once.
QtObject {
    function isActivationKey(event) {
        return (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)
                && (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier
    }

    function handle(event, action) {
        if (!isActivationKey(event))
            return
        event.accepted = true
        if (!event.isAutoRepeat)
            action()
    }
}
