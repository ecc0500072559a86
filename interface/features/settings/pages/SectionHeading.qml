import QtQuick
import QtQuick.Layouts
import KelvoVPN

// A section heading in the title style: 28 points above, 12 below.
KText {
    Layout.fillWidth: true
    Layout.topMargin: 28
    Layout.bottomMargin: 12
    style: Theme.title
    Accessible.role: Accessible.Heading
}
