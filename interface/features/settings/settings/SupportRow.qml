import QtQuick
import QtQuick.Layouts
import KelvoVPN

// "Support" with the support address as text that can be selected and
// copied; the row itself has no action.
Item {
    id: row

    implicitHeight: Math.max(72, content.implicitHeight + 28)
    width: parent ? parent.width : implicitWidth
    Accessible.role: Accessible.StaticText
    Accessible.name: "Support, " + Deployment.supportEmail

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        spacing: 16

        KIcon { name: Icons.help }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            KText {
                Layout.fillWidth: true
                text: "Support"
                style: Theme.largeBody
                Accessible.ignored: true
            }
            SelectableLine {
                objectName: "support-email"
                Layout.fillWidth: true
                text: Deployment.supportEmail
                color: Theme.onSurfaceVariant
            }
        }
    }
}
