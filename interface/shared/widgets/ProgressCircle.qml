import QtQuick
import KelvoVPN

// An indeterminate progress circle with a given stroke width.
Item {
    id: circle

    property real strokeWidth: 4
    property color color: Theme.primary
    property bool running: visible

    implicitWidth: 36
    implicitHeight: 36
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "Loading"

    Canvas {
        id: canvas
        anchors.fill: parent
        renderStrategy: Canvas.Cooperative
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = circle.strokeWidth
            ctx.lineCap = "round"
            ctx.strokeStyle = circle.color
            const r = Math.min(width, height) / 2 - circle.strokeWidth
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, Math.PI * 1.5)
            ctx.stroke()
        }
        Connections {
            target: circle
            function onColorChanged() { canvas.requestPaint() }
            function onStrokeWidthChanged() { canvas.requestPaint() }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1100
            loops: Animation.Infinite
            running: circle.running
        }
    }
}
