pragma Singleton
import QtQuick

// Application-wide services of the root view: the message bar.
// `showMessage(text)` shows a message for four seconds, also over a page or
// view that replaced the screen that asked.
QtObject {
    signal messageRequested(string text)
    property string lastMessage

    function showMessage(text) {
        lastMessage = text
        messageRequested(text)
    }
}
