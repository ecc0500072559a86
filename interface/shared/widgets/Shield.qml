import QtQuick
import KelvoVPN

// The product emblem: an outlined shield on a rounded primary-container tile.
Rectangle {
    width: 80
    height: 80
    radius: 24
    color: Theme.primaryContainer
    Accessible.ignored: true

    KIcon {
        anchors.centerIn: parent
        name: Icons.shield
        size: 40
        color: Theme.onPrimaryContainer
    }
}
