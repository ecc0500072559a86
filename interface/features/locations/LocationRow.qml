import QtQuick
import QtQuick.Layouts
import KelvoVPN
import "locationfilter.js" as Locations

// One location: flag, city, "country · use" and "state[ · Suggested]".
// A selected row is tinted with a primary border and a check mark.
Rectangle {
    id: row

    property var endpoint
    property bool selected: false
    property bool suggested: false
    // The list's rows share one Tab stop; Up and Down move between them.
    property FocusGroup focusGroup: null
    readonly property bool checkedInGroup: selected
    signal clicked()

    readonly property string detail: endpoint.country + " · " + Locations.useLabel(endpoint.group)
    readonly property string stateText: ModelTexts.endpointStateLabel(endpoint.state) + (suggested ? " · Suggested" : "")

    objectName: endpoint.id
    implicitHeight: content.implicitHeight + 28
    radius: 18
    color: selected ? Theme.primaryContainer : Theme.surface
    border.width: selected ? 1.5 : 1
    border.color: selected ? Theme.primary : Theme.outlineVariant
    opacity: enabled ? 1 : 0.5

    Accessible.role: Accessible.Button
    Accessible.name: endpoint.city + ", " + detail + ", " + stateText
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: if (row.enabled) row.clicked()

    activeFocusOnTab: enabled && (!focusGroup || focusGroup.tabStop === row)
    onActiveFocusChanged: if (activeFocus && focusGroup) focusGroup.current = row
    Keys.onPressed: (event) => {
        Activation.handle(event, () => row.clicked())
        if (!event.accepted && focusGroup)
            focusGroup.handleKey(event, row)
    }

    Behavior on color { ColorAnimation { duration: Theme.animationDuration } }
    Behavior on border.color { ColorAnimation { duration: Theme.animationDuration } }
    Behavior on border.width { NumberAnimation { duration: Theme.animationDuration } }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        spacing: 16

        CountryFlag { countryCode: row.endpoint.countryCode }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            KText {
                Layout.fillWidth: true
                text: row.endpoint.city
                style: Theme.largeBody
                font.weight: Font.DemiBold
                Accessible.ignored: true
            }
            KText {
                Layout.fillWidth: true
                text: row.detail
                color: Theme.onSurfaceVariant
                Accessible.ignored: true
            }
            KText {
                Layout.fillWidth: true
                text: row.stateText
                style: Theme.small
                Accessible.ignored: true
            }
        }

        KIcon {
            name: row.selected ? Icons.checkCircle : Icons.chevron
            size: row.selected ? 23 : 21
            color: row.selected ? Theme.primary : Theme.onSurfaceVariant
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: Theme.onSurface
        opacity: !row.enabled ? 0 : mouse.pressed ? 0.08 : mouse.containsMouse ? 0.04 : 0
    }

    FocusRing { targetRadius: row.radius }

    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: row.enabled
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.clicked()
    }
}
