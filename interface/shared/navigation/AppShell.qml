pragma Singleton
import QtQuick

// Application-wide services of the root view: the message bar.
// `showMessage(text)` shows a message for four seconds, also over a page or
// view that replaced the screen that asked. `modalDialogs` counts the open
// modal dialogs; while there is one, the root keeps what lies behind it
// from assistive technology and from input.
QtObject {
    signal messageRequested(string text)
    property string lastMessage
    property int modalDialogs: 0

    function showMessage(text) {
        lastMessage = text
        messageRequested(text)
    }
}
