.pragma library

// The three tabs of the main view, in order, with their outlined icons
// (names from the bundled icon set; see Icons.qml).
var all = [
    { key: "nav-home", label: "Home", icon: "home-outline", selectedIcon: "home" },
    { key: "nav-locations", label: "Locations", icon: "web", selectedIcon: "web" },
    { key: "nav-settings", label: "Settings", icon: "cog-outline", selectedIcon: "cog-outline" }
]
