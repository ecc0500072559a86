import QtQuick
import QtQuick.Layouts
import KelvoVPN

// "What will you use it for?": one option per use, the suggested location
// follows the choice. `initial` is the stored use ("" on first run);
// `completeHandler(persona)` stores the choice and returns a promise or
// nothing. While it runs, the button reads "Saving…" and nothing reacts.
ScrollingColumn {
    id: screen

    property string initial: ""
    property var completeHandler: function (persona) { }
    // Set once, when the screen is created; a later change of `initial`
    // keeps the tick where it is.
    property string chosen
    property bool saving: false
    readonly property bool firstRun: initial.length === 0
    readonly property var mounted: ({ value: true })

    objectName: "onboarding"
    maximumWidth: Theme.onboardingMaxWidth
    Component.onCompleted: chosen = initial.length > 0 ? initial : personas.fallback
    Component.onDestruction: mounted.value = false

    function confirm() {
        if (saving)
            return
        saving = true
        const state = mounted
        const view = screen
        const persona = chosen
        const finish = function () { if (state.value) view.saving = false }
        Operations.run(function () { return screen.completeHandler(persona) }).then(finish, finish)
    }

    PersonaCatalog { id: personas }
    // The options are a radio group: one Tab stop, Up and Down choose.
    FocusGroup {
        id: optionGroup
        container: screen.contentColumn
        onMoved: (option) => option.picked()
    }

    Wordmark {
        size: 25
        Layout.maximumWidth: parent.width
    }
    KText {
        Layout.fillWidth: true
        Layout.topMargin: 32
        text: screen.firstRun ? "Welcome to KelvoVPN" : "Your starting location"
        style: Theme.largeHeadline
        Accessible.role: Accessible.Heading
    }
    KText {
        Layout.fillWidth: true
        Layout.topMargin: 12
        Layout.bottomMargin: 24
        text: "What will you use it for? We’ll suggest a starting location. You can change it anytime."
        style: Theme.largeBody
        color: Theme.onSurfaceVariant
    }

    Repeater {
        model: personas.all

        PersonaOption {
            required property var modelData
            required property int index

            objectName: modelData.name
            Layout.topMargin: index === 0 ? 0 : 12
            iconName: modelData.icon
            title: modelData.label
            subtitle: modelData.subtitle
            chosen: screen.chosen === modelData.name
            enabled: !screen.saving
            focusGroup: optionGroup
            onPicked: screen.chosen = modelData.name
        }
    }

    PrimaryButton {
        objectName: "go"
        Layout.fillWidth: true
        Layout.topMargin: 28
        text: screen.saving ? "Saving…" : screen.firstRun ? "Get started" : "Save preference"
        enabled: !screen.saving
        onClicked: screen.confirm()
    }
    KText {
        Layout.fillWidth: true
        Layout.topMargin: 16
        text: "No account or password needed."
        style: Theme.small
        horizontalAlignment: Text.AlignHCenter
    }
}
