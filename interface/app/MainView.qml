import QtQuick
import KelvoVPN

// The three tab screens, created together and kept alive; only the one at
// `tab` is shown.
Item {
    id: main

    property var controller
    property int tab: 0
    signal tabRequested(int index)
    signal toggleRequested()
    readonly property Item currentScreen: [home, locations, settings][tab] || null

    HomeScreen {
        id: home
        anchors.fill: parent
        visible: main.tab === 0
        controller: main.controller
        onChangeLocation: main.tabRequested(1)
        onToggle: main.toggleRequested()
    }

    LocationsScreen {
        id: locations
        anchors.fill: parent
        visible: main.tab === 1
        controller: main.controller
        onSelected: main.tabRequested(0)
    }

    SettingsScreen {
        id: settings
        anchors.fill: parent
        visible: main.tab === 2
        controller: main.controller
    }
}
