import QtQuick
import KelvoVPN

// An indeterminate linear progress bar.
Rectangle {
    id: track

    implicitHeight: 4
    radius: 2
    color: Theme.primaryContainer
    clip: true
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Loading"

    Rectangle {
        id: bar
        height: parent.height
        width: parent.width * 0.35
        radius: 2
        color: Theme.primary
        XAnimator on x {
            from: -track.width * 0.35
            to: track.width
            duration: 1400
            loops: Animation.Infinite
            running: track.visible
        }
    }
}
