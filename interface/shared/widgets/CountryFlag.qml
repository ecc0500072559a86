import QtQuick
import KelvoVPN

// A 40 x 30 flag tile. Codes with a bundled flag show the image
// (qrc:/assets/flags/<code>.png, clipped to the tile's rounded corners);
// any other two-letter code shows its letters, anything else "?".
// Decorative: the row around it names the place.
Rectangle {
    id: tile

    property string countryCode
    readonly property string code: countryCode.toUpperCase()
    readonly property var flagCodes: ["IN", "SG", "DE", "GB", "US", "AU", "NL", "CA"]
    readonly property bool hasImage: flagCodes.indexOf(code) >= 0
    readonly property string label: /^[A-Z]{2}$/.test(code) ? code : "?"
    readonly property int pixelScale: 2

    width: 40
    height: 30
    radius: 6
    color: Theme.primaryContainer
    Accessible.ignored: true

    Image {
        anchors.fill: parent
        visible: tile.hasImage && status === Image.Ready
        source: tile.hasImage ? "image://kelvorounded/" + (tile.radius * tile.pixelScale)
                                + "/assets/flags/" + tile.code.toLowerCase() + ".png" : ""
        sourceSize: Qt.size(tile.width * tile.pixelScale, tile.height * tile.pixelScale)
        smooth: true
    }

    Text {
        anchors.centerIn: parent
        visible: !tile.hasImage
        text: tile.label
        color: Theme.onPrimaryContainer
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }

    Rectangle {
        anchors.fill: parent
        radius: tile.radius
        color: "transparent"
        border.width: 1
        border.color: Theme.outlineVariant
    }
}
