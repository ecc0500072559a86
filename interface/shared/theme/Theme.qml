pragma Singleton
import QtQuick
import KelvoVPN

// The application's colour scheme and text styles, light or dark.
// The root binds `appearance` to the stored choice: "system" follows the
// desktop, "light" and "dark" force a scheme.
QtObject {
    id: theme

    property string appearance: "system"
    readonly property bool dark: appearance === "dark"
                                 || (appearance === "system" && SystemColorScheme.dark)

    function pick(light, darkValue) { return dark ? darkValue : light }

    // Roles whose names begin with "on" and a capital letter cannot carry an
    // initial binding in a declaration (QML reads those as signal handlers),
    // so they are bound here; treat them as read-only.
    Component.onCompleted: {
        onPrimary = Qt.binding(() => pick("#FFFFFF", "#122E5C"))
        onPrimaryContainer = Qt.binding(() => pick("#234579", "#DCE8FF"))
        onSecondary = Qt.binding(() => pick("#FFFFFF", "#10382D"))
        onSecondaryContainer = Qt.binding(() => pick("#23594B", "#BDEEDC"))
        onTertiary = Qt.binding(() => pick("#FFFFFF", "#402C10"))
        onTertiaryContainer = Qt.binding(() => pick("#6E481B", "#FFDFAE"))
        onError = Qt.binding(() => pick("#FFFFFF", "#650C19"))
        onErrorContainer = Qt.binding(() => pick("#822836", "#FFD9DF"))
        onSurface = Qt.binding(() => pick("#1B2B41", "#E7EEF8"))
        onSurfaceVariant = Qt.binding(() => pick("#53647B", "#B5C3D6"))
        onInverseSurface = Qt.binding(() => pick("#F3F6FC", "#233248"))
    }

    readonly property color primary: pick("#315FBD", "#AAC6FF")
    property color onPrimary
    readonly property color primaryContainer: pick("#E7EEFC", "#223B60")
    property color onPrimaryContainer
    readonly property color secondary: pick("#226859", "#8AD9C1")
    property color onSecondary
    readonly property color secondaryContainer: pick("#E2F1EB", "#1B4036")
    property color onSecondaryContainer
    readonly property color tertiary: pick("#80531D", "#EDC58D")
    property color onTertiary
    readonly property color tertiaryContainer: pick("#FFF1DB", "#44361F")
    property color onTertiaryContainer
    readonly property color error: pick("#A92E3A", "#FFB4B0")
    property color onError
    readonly property color errorContainer: pick("#FCE9EB", "#4D2530")
    property color onErrorContainer
    readonly property color surface: pick("#FFFFFF", "#192432")
    property color onSurface
    readonly property color surfaceContainerLowest: pick("#FFFFFF", "#0D141E")
    readonly property color surfaceContainerLow: pick("#F7F9FD", "#141F2C")
    readonly property color surfaceContainer: pick("#EFF3F9", "#1D2C3D")
    readonly property color surfaceContainerHigh: pick("#E8EEF7", "#253549")
    readonly property color surfaceContainerHighest: pick("#DFE8F3", "#2E4056")
    property color onSurfaceVariant
    readonly property color outline: pick("#74849A", "#8193AB")
    readonly property color outlineVariant: pick("#D8E1EE", "#354457")
    readonly property color shadow: "#000000"
    readonly property color scrim: "#000000"
    readonly property color inverseSurface: pick("#2E3B4E", "#E4EBF5")
    property color onInverseSurface
    readonly property color inversePrimary: pick("#B4CEFF", "#315FBD")
    readonly property color surfaceTint: "transparent"
    readonly property color pageBackground: pick("#F2F5FA", "#101923")

    // Text styles.
    readonly property TextStyle largeHeadline: TextStyle {
        size: 30; weight: Font.DemiBold; lineHeight: 1.2; letterSpacing: -0.6; color: theme.onSurface
    }
    readonly property TextStyle headline: TextStyle {
        size: 25; weight: Font.DemiBold; lineHeight: 1.25; letterSpacing: -0.35; color: theme.onSurface
    }
    readonly property TextStyle largeTitle: TextStyle {
        size: 21; weight: Font.DemiBold; lineHeight: 1.3; color: theme.onSurface
    }
    readonly property TextStyle title: TextStyle {
        size: 16; weight: Font.DemiBold; lineHeight: 1.35; color: theme.onSurface
    }
    readonly property TextStyle largeBody: TextStyle {
        size: 16; lineHeight: 1.5; color: theme.onSurface
    }
    readonly property TextStyle body: TextStyle {
        size: 15; lineHeight: 1.45; color: theme.onSurface
    }
    readonly property TextStyle small: TextStyle {
        size: 13; lineHeight: 1.45; color: theme.onSurfaceVariant
    }
    readonly property TextStyle largeLabel: TextStyle {
        size: 15; weight: Font.DemiBold; color: theme.onSurface
    }
    readonly property TextStyle label: TextStyle {
        size: 13; weight: Font.Medium; color: theme.onSurface
    }

    // The keyboard focus mark: a 2-point line in the primary colour, clear
    // of the control by a 2-point gap, which contrasts with every fill and
    // page background of both schemes (FocusRing draws it).
    readonly property color focusMarkColor: primary
    readonly property int focusMarkWidth: 2
    readonly property int focusMarkGap: 2

    // Shared measures.
    readonly property int iconSize: 24
    readonly property int animationDuration: 200
    readonly property int messageDuration: 4000
    readonly property int mainMaxWidth: 720
    readonly property int onboardingMaxWidth: 540
    readonly property int wideLayoutWidth: 900
}
