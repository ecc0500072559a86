import QtQuick
import QtQuick.Layouts
import KelvoVPN

// A paragraph of running text in the body style, 8 points below the one
// before it.
KText {
    Layout.fillWidth: true
    Layout.bottomMargin: 8
    style: Theme.body
}
