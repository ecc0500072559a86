import QtQuick
import KelvoVPN

// The keyboard focus mark in the theme's one style. It frames `target`
// (its parent unless set) and is drawn above it, never inside a hover or
// press background, so it shows whatever that background does. It stands
// clear of the target's edge, or with `inset` just inside it, for rows in
// a card that clips its content. Shown while `shown` holds and the
// keyboard is in use (FocusVisibility).
Rectangle {
    id: mark

    property Item target: parent
    property bool shown: target ? target.activeFocus : false
    property bool inset: false
    // The corner radius of the target; the mark follows its rounding.
    property real targetRadius: 0
    readonly property real offset: inset ? -Theme.focusMarkGap : Theme.focusMarkGap + Theme.focusMarkWidth

    objectName: "focus-mark"
    anchors.fill: target
    anchors.margins: -offset
    radius: Math.max(0, targetRadius + offset)
    color: "transparent"
    border.width: Theme.focusMarkWidth
    border.color: Theme.focusMarkColor
    visible: shown && FocusVisibility.keyboard
    z: 1000
    Accessible.ignored: true
}
