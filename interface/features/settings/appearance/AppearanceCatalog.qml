import QtQuick
import KelvoVPN

// The three colour modes in their fixed order, with what the settings row
// and the chooser show for each: the texts come from the records, the icons
// are the view's own.
QtObject {
    readonly property var icons: [Icons.devices, Icons.lightMode, Icons.darkMode]
    readonly property var all: icons.map((icon, i) => ({
        name: ModelTexts.appearanceName(i), label: ModelTexts.appearanceLabel(i),
        description: ModelTexts.appearanceDescription(i), icon: icon }))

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
