import QtQuick
import QtQuick.Layouts

// The row of buttons at the end of a dialog, aligned to the trailing edge.
RowLayout {
    Layout.topMargin: 16
    Layout.rightMargin: -12
    Layout.alignment: Qt.AlignRight
    spacing: 8
}
