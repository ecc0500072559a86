import QtQuick
import KelvoVPN

// Text set in one of the theme's styles. Inside a tinted card the card's
// foreground is the default colour; `color` set by the user wins.
Text {
    property TextStyle style: Theme.body

    font.pixelSize: style.size
    font.weight: style.weight
    font.letterSpacing: style.letterSpacing
    color: ContentColor.hasInherited ? ContentColor.inherited : style.color
    lineHeightMode: style.lineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
    lineHeight: style.lineHeight > 0 ? Math.round(style.size * style.lineHeight) : 1.0
    topPadding: style.leadingShift
    bottomPadding: -style.leadingShift
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
