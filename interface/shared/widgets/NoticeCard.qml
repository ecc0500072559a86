import QtQuick
import QtQuick.Layouts
import KelvoVPN

// A full-width tinted box for facts, warnings and failures. Its foreground
// is the default colour of the KText and KIcon items inside it
// (ContentColor.inherited); `foreground` is also readable directly.
Rectangle {
    id: card

    property int tone: NoticeTone.Information
    default property alias content: body.data
    readonly property color foreground: tone === NoticeTone.Warning ? Theme.onTertiaryContainer
                                      : tone === NoticeTone.Error ? Theme.onErrorContainer
                                      : Theme.onPrimaryContainer
    readonly property color background: tone === NoticeTone.Warning ? Theme.tertiaryContainer
                                      : tone === NoticeTone.Error ? Theme.errorContainer
                                      : Theme.primaryContainer
    property int padding: 16
    property alias spacing: body.spacing

    ContentColor.color: foreground
    color: background
    radius: 16
    implicitWidth: body.implicitWidth + 2 * padding
    implicitHeight: body.implicitHeight + 2 * padding
    // Full width in a layout too: its text wraps to the card, so the card
    // cannot take its width from the text.
    Layout.fillWidth: true

    Column {
        id: body
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 6
    }
}
