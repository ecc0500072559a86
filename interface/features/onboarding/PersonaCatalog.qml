import QtQuick
import KelvoVPN

// The four uses a person can name at onboarding, in their fixed order, with
// the icon and subtitle the onboarding options show.
QtObject {
    readonly property var options: [
        { subtitle: "Start with a gaming location", icon: Icons.gameController },
        { subtitle: "Explore alternative routes", icon: Icons.chatBubble },
        { subtitle: "Browse through an encrypted tunnel", icon: Icons.shield },
        { subtitle: "A simple starting point", icon: Icons.explore }
    ]
    // Names and labels come from the records.
    readonly property var all: options.map((option, i) => ({
        name: ModelTexts.personaName(i), label: ModelTexts.personaLabel(i),
        subtitle: option.subtitle, icon: option.icon }))
    readonly property string fallback: "everyday"

    // The position of a name in the fixed order; -1 for anything unknown.
    function position(name) {
        for (let i = 0; i < all.length; ++i) {
            if (all[i].name === name)
                return i
        }
        return -1
    }

    // The label for a stored name; the everyday label when there is none.
    function label(name) {
        for (let i = 0; i < all.length; ++i) {
            if (all[i].name === name)
                return all[i].label
        }
        return all[3].label
    }
}
