import QtQuick
import KelvoVPN

// The four uses a person can name at onboarding, in their fixed order, with
// the icon and subtitle the onboarding options show.
QtObject {
    readonly property var all: [
        { name: "gaming", label: "Gaming", subtitle: "Start with a gaming location",
          icon: Icons.gameController },
        { name: "calls", label: "Calls & access", subtitle: "Explore alternative routes",
          icon: Icons.chatBubble },
        { name: "privacy", label: "Privacy", subtitle: "Browse through an encrypted tunnel",
          icon: Icons.shield },
        { name: "everyday", label: "Everyday browsing", subtitle: "A simple starting point",
          icon: Icons.explore }
    ]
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
