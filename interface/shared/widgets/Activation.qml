pragma Singleton
import QtQuick

// The keys that act on a focused row, tab or option like a click.
QtObject {
    function isActivationKey(key) {
        return key === Qt.Key_Return || key === Qt.Key_Enter || key === Qt.Key_Space
    }
}
