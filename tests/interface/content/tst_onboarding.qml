import QtQuick
import QtTest
import KelvoVPN

ContentHarness {
    id: harness

    Component {
        id: onboardingPage
        PageBody {
            property alias screen: onboarding
            OnboardingScreen { id: onboarding }
        }
    }

    TestCase {
        id: test
        name: "Onboarding"
        when: windowShown

        property var page
        property var handled: []
        property var pending: null

        function open(initial, handler) {
            handled = []
            harness.stack.clear()
            page = harness.stack.push(onboardingPage, {})
            page.screen.initial = initial
            page.screen.completeHandler = handler
            // The tick is taken from `initial` when the screen is created.
            page.screen.chosen = initial.length > 0 ? initial : "everyday"
            waitForRendering(page)
            return page.screen
        }

        function holdingHandler(persona) {
            test.handled = test.handled.concat([persona])
            return new Promise(function (resolve, reject) { test.pending = { resolve, reject } })
        }

        function cleanup() {
            harness.stack.clear()
        }

        function test_firstRunWithoutATapCompletesWithEveryday() {
            const screen = open("", holdingHandler)
            compare(findChild(screen, "go").text, "Get started")
            verify(findChild(screen, "everyday").chosen)
            mouseClick(findChild(screen, "go"))
            compare(handled, ["everyday"])
            compare(findChild(screen, "go").text, "Saving…")
            verify(!findChild(screen, "go").enabled)

            // A second press and a tap on another option have no effect.
            mouseClick(findChild(screen, "go"))
            mouseClick(findChild(screen, "gaming"))
            compare(handled, ["everyday"])
            verify(findChild(screen, "everyday").chosen)

            pending.resolve()
            tryCompare(findChild(screen, "go"), "text", "Get started")
            verify(findChild(screen, "go").enabled)
        }

        function test_failedSaveLetsThePersonTryAgain() {
            const screen = open("", holdingHandler)
            mouseClick(findChild(screen, "calls"))
            mouseClick(findChild(screen, "go"))
            pending.reject(new Error("write failed"))
            tryCompare(findChild(screen, "go"), "text", "Get started")
            mouseClick(findChild(screen, "privacy"))
            mouseClick(findChild(screen, "go"))
            compare(handled, ["calls", "privacy"])
        }

        function test_optionsKeepTheirOrderAndTexts_data() {
            return [ { tag: "first run", initial: "", heading: "Welcome to KelvoVPN" },
                     { tag: "stored", initial: "privacy", heading: "Your starting location" } ]
        }

        function test_optionsKeepTheirOrderAndTexts(data) {
            const screen = open(data.initial, holdingHandler)
            const names = ["gaming", "calls", "privacy", "everyday"]
            const titles = ["Gaming", "Calls & access", "Privacy", "Everyday browsing"]
            let previousY = -1
            for (let i = 0; i < names.length; ++i) {
                const option = findChild(screen, names[i])
                compare(option.title, titles[i])
                const y = option.mapToItem(screen, 0, 0).y
                verify(y > previousY)
                previousY = y
            }
            verify(findChild(screen, data.initial.length > 0 ? data.initial : "everyday").chosen)
            compare(screen.firstRun, data.initial.length === 0)
        }
    }
}
