import QtQuick
import QtQuick.Layouts
import KelvoVPN

// "Open-source licenses": every entry of the licence registry by the
// packages it covers; an entry opens its licence text.
TitleBarPage {
    id: screen

    objectName: "license-screen"
    title: "Open-source licenses"

    ScrollingColumn {
        Wordmark { size: 24 }
        KText {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.bottomMargin: 20
            text: "KelvoVPN is built with the open-source software below. Choose an entry to read its license."
            style: Theme.body
            color: Theme.onSurfaceVariant
        }

        SurfaceCard {
            Layout.fillWidth: true

            Repeater {
                model: LicenseList.entries()

                Column {
                    required property var modelData
                    required property int index
                    width: parent ? parent.width : 0

                    KDivider { visible: index > 0 }
                    ListRow {
                        objectName: "license-" + index
                        title: modelData.packages
                        trailing: KIcon { name: Icons.chevron }
                        onClicked: Navigator.push(licenseText, {
                            title: modelData.packages, entryIndex: index })
                    }
                }
            }
        }
    }

    Component { id: licenseText; LicenseTextScreen { } }
}
