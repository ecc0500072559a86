import QtQuick
import QtQuick.Layouts
import KelvoVPN

// One onboarding choice: icon, title, subtitle and a radio mark. The chosen
// option is tinted and outlined in the primary colour; changes animate.
Rectangle {
    id: option

    property string iconName
    property string title
    property string subtitle
    property bool chosen: false
    // The options share one Tab stop; Up and Down move between them.
    property FocusGroup focusGroup: null
    readonly property bool checkedInGroup: chosen
    signal picked()

    implicitHeight: Math.max(76, content.implicitHeight + 32)
    Layout.fillWidth: true
    radius: 18
    color: chosen ? Theme.primaryContainer : Theme.surface
    border.width: chosen ? 1.5 : 1
    border.color: chosen ? Theme.primary : Theme.outlineVariant
    Accessible.role: Accessible.RadioButton
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.checkable: true
    Accessible.checked: chosen
    Accessible.onPressAction: if (enabled) picked()

    activeFocusOnTab: enabled && (!focusGroup || focusGroup.tabStop === option)
    onActiveFocusChanged: if (activeFocus && focusGroup) focusGroup.current = option
    Keys.onPressed: (event) => {
        Activation.handle(event, () => option.picked())
        if (!event.accepted && focusGroup)
            focusGroup.handleKey(event, option)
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

        KIcon {
            name: option.iconName
            color: option.chosen ? Theme.primary : Theme.onSurfaceVariant
            Behavior on color { ColorAnimation { duration: Theme.animationDuration } }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            KText {
                Layout.fillWidth: true
                text: option.title
                style: Theme.title
                Accessible.ignored: true
            }
            KText {
                Layout.fillWidth: true
                text: option.subtitle
                style: Theme.small
                Accessible.ignored: true
            }
        }
        KIcon {
            name: option.chosen ? Icons.radioOn : Icons.radioOff
            color: option.chosen ? Theme.primary : Theme.onSurfaceVariant
        }
    }

    FocusRing { targetRadius: option.radius }

    MouseArea {
        anchors.fill: parent
        enabled: option.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: option.picked()
    }
}
