import QtQuick
import KelvoVPN

// The application view: maps the chosen appearance onto the theme and
// shows the root.
Item {
    id: app

    property var controller

    objectName: "app"

    Binding {
        target: Theme
        property: "appearance"
        value: app.controller ? app.controller.appearanceName : "system"
    }

    Root {
        anchors.fill: parent
        controller: app.controller
    }
}
