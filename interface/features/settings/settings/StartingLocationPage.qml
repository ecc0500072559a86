import QtQuick
import KelvoVPN

// "Starting location": onboarding again, with the stored use ticked. It has
// no title bar; confirming stores the choice and closes the page.
PageBody {
    id: page

    property var controller
    readonly property var mounted: ({ value: true })
    signal closed()

    objectName: "starting-location-page"
    Component.onDestruction: {
        mounted.value = false
        closed()
    }

    PersonaCatalog { id: personas }

    // Escape and Alt+Left leave without saving.
    Keys.onPressed: (event) => {
        if (Scrolling.isLeaveKey(event)) {
            event.accepted = true
            Navigator.pop()
        }
    }

    OnboardingScreen {
        initial: page.controller && page.controller.personaName ? page.controller.personaName : ""
        completeHandler: function (persona) {
            const state = page.mounted
            const position = personas.position(persona)
            return Operations.run(function () { return page.controller.startCompleteOnboarding(position) })
                .then(function () { if (state.value) Navigator.pop() })
        }
    }
}
