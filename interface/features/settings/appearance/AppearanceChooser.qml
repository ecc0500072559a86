import QtQuick
import QtQuick.Layouts
import KelvoVPN

// The "Appearance" dialog: one option per colour mode, the current one
// marked. Choosing an option closes the dialog with `chosen(name)`;
// dismissing it closes it without a choice.
KDialog {
    id: dialog

    property string current: "system"
    signal chosen(string appearance)

    objectName: "appearance-dialog"
    focus: true
    titleText: "Appearance"
    leftPadding: 0
    rightPadding: 0
    topPadding: 12
    bottomPadding: 16

    AppearanceCatalog { id: appearances }
    // One Tab stop at the current mode; Up and Down move between the modes.
    FocusGroup {
        id: optionGroup
        container: dialog.contentItem
    }

    Repeater {
        model: appearances.all

        ListRow {
            required property var modelData
            readonly property bool isCurrent: modelData.name === dialog.current

            objectName: "appearance-" + modelData.name
            Layout.fillWidth: true
            horizontalPadding: 24
            verticalPadding: 10
            title: modelData.label
            subtitle: modelData.description
            subtitleLines: 2
            selected: isCurrent
            focusGroup: optionGroup
            leading: KIcon { name: modelData.icon; color: Theme.primary }
            trailing: KIcon {
                name: isCurrent ? Icons.radioOn : Icons.radioOff
                color: isCurrent ? Theme.primary : Theme.onSurfaceVariant
            }
            Accessible.role: Accessible.RadioButton
            Accessible.checkable: true
            Accessible.checked: isCurrent
            onClicked: {
                dialog.chosen(modelData.name)
                dialog.close()
            }
        }
    }
}
