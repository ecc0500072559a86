import QtQuick
import KelvoVPN

// The three colour modes in their fixed order, with what the settings row
// and the chooser show for each.
QtObject {
    readonly property var all: [
        { name: "system", label: "Use device setting",
          description: "Follow the light or dark theme on your device.", icon: Icons.devices },
        { name: "light", label: "Light",
          description: "Light backgrounds with dark text.", icon: Icons.lightMode },
        { name: "dark", label: "Dark",
          description: "Dark backgrounds with light text.", icon: Icons.darkMode }
    ]

    // The position of a name in the fixed order; -1 for anything unknown.
    function position(name) {
        for (let i = 0; i < all.length; ++i) {
            if (all[i].name === name)
                return i
        }
        return -1
    }

    // The entry for a stored name; "system" for anything unknown.
    function byName(name) {
        for (let i = 0; i < all.length; ++i) {
            if (all[i].name === name)
                return all[i]
        }
        return all[0]
    }
}
