import QtQuick
import QtTest
import KelvoVPN

ContentHarness {
    id: harness

    Component { id: fakeController; FakeController { } }
    Component {
        id: settingsPage
        PageBody {
            property alias controller: screen.controller
            SettingsScreen { id: screen }
        }
    }

    TestCase {
        id: test
        name: "Settings"
        when: windowShown

        property var controller
        property var page

        function init() {
            controller = createTemporaryObject(fakeController, test)
            harness.stack.clear()
            harness.messageBar.shown = false
            page = harness.stack.push(settingsPage, { controller: controller })
            waitForRendering(page)
        }

        function cleanup() {
            if (findChild(harness.overlay, "appearance-system") || findChild(harness.overlay, "delete-cancel"))
                dismissDialog()
            harness.stack.clear()
        }

        function row(name) {
            const item = findChild(page, name)
            verify(item, "row " + name)
            return item
        }

        function overlayItem(name) {
            tryVerify(function () { return findChild(harness.overlay, name) !== null }, 2000, name)
            return findChild(harness.overlay, name)
        }

        function dismissDialog() {
            mouseClick(harness, 4, 4)
        }

        function test_appearanceRowShowsTheCurrentChoice() {
            compare(row("appearance").subtitle, "Use device setting")
            controller.appearanceName = "dark"
            compare(row("appearance").subtitle, "Dark")
            compare(row("appearance").leading.name, Icons.darkMode)
        }

        function test_appearanceDialogDismissedChangesNothing() {
            mouseClick(row("appearance"))
            const option = overlayItem("appearance-system")
            verify(option.selected)
            dismissDialog()
            tryVerify(function () { return findChild(harness.overlay, "appearance-system") === null })
            wait(50)
            compare(controller.calls, [])
            verify(!harness.messageBar.shown)
        }

        function test_appearanceChoiceIsStored() {
            mouseClick(row("appearance"))
            mouseClick(overlayItem("appearance-dark"))
            tryCompare(controller, "appearanceName", "dark")
            compare(controller.calls, ["setAppearance:dark"])
            compare(row("appearance").subtitle, "Dark")
            verify(!harness.messageBar.shown)
        }

        function test_appearanceWriteFailureIsReported() {
            controller.failWrites = true
            mouseClick(row("appearance"))
            mouseClick(overlayItem("appearance-light"))
            tryCompare(harness.messageBar, "shown", true)
            compare(harness.messageBar.text, "Could not save appearance. Please try again.")
            compare(harness.messageBar.duration, 4000)
            compare(controller.appearanceName, "system")
        }

        function test_deletionConfirmation_data() {
            return [
                { tag: "cancel", button: "delete-cancel", calls: [], message: "" },
                { tag: "dismiss", button: "", calls: [], message: "" },
                { tag: "confirm", button: "delete-confirm", calls: ["deleteInstallationData"],
                  message: "Installation data deleted. VPN consent withdrawn." }
            ]
        }

        function test_deletionConfirmation(data) {
            mouseClick(row("delete-data"))
            const dialog = overlayItem("delete-cancel")
            verify(dialog)
            if (data.button.length > 0)
                mouseClick(findChild(harness.overlay, data.button))
            else
                dismissDialog()
            tryVerify(function () { return findChild(harness.overlay, "delete-cancel") === null })
            if (data.message.length > 0) {
                tryCompare(harness.messageBar, "shown", true)
                compare(harness.messageBar.text, data.message)
            } else {
                wait(50)
                verify(!harness.messageBar.shown)
            }
            compare(controller.calls, data.calls)
        }

        function test_deletionRowIgnoresTapsWhileBusy() {
            controller.busy = true
            verify(!row("delete-data").enabled)
            mouseClick(row("delete-data"))
            wait(50)
            compare(findChild(harness.overlay, "delete-cancel"), null)
        }

        function test_startingLocationKeepsTheStoredChoiceAndCloses() {
            mouseClick(row("starting-location"))
            tryCompare(harness.stack, "depth", 2)
            const chooser = harness.stack.currentItem
            verify(findChild(chooser, "gaming").chosen)
            verify(!findChild(chooser, "everyday").chosen)
            compare(findChild(chooser, "go").text, "Save preference")
            mouseClick(findChild(chooser, "go"))
            tryCompare(harness.stack, "depth", 1)
            compare(controller.calls, ["completeOnboarding:gaming"])
        }

        function test_startingLocationStaysOpenWhenTheWriteFails() {
            controller.failWrites = true
            mouseClick(row("starting-location"))
            tryCompare(harness.stack, "depth", 2)
            const chooser = harness.stack.currentItem
            mouseClick(findChild(chooser, "privacy"))
            mouseClick(findChild(chooser, "go"))
            tryCompare(findChild(chooser, "go"), "text", "Save preference")
            compare(harness.stack.depth, 2)
            verify(findChild(chooser, "privacy").chosen)
            compare(controller.calls, ["completeOnboarding:privacy"])
        }

        function test_systemVpnSettingsOnlyExplains() {
            compare(row("system-vpn-settings").title, "System VPN settings")
            mouseClick(row("system-vpn-settings"))
            compare(harness.messageBar.text, "System VPN settings are available when a live service is configured.")
            verify(harness.messageBar.shown)
            compare(harness.stack.depth, 1)
        }

        function test_shieldNoticeDependsOnWhereItWasOpened() {
            mouseClick(row("shield-details"))
            tryCompare(harness.stack, "depth", 2)
            verify(findChild(harness.stack.currentItem, "shield-preview-notice"))
            compare(findChild(harness.stack.currentItem, "shield-live-notice"), null)
            Navigator.pop()

            mouseClick(row("privacy-use"))
            tryCompare(harness.stack, "depth", 2)
            const disclosure = harness.stack.currentItem
            const link = findChild(disclosure, "shield-live")
            mouseClick(link)
            tryCompare(harness.stack, "depth", 3)
            verify(findChild(harness.stack.currentItem, "shield-live-notice"))
        }

        function test_licencePageListsTheTunnelComponentsFirst() {
            mouseClick(row("licenses"))
            tryCompare(harness.stack, "depth", 2)
            const licences = harness.stack.currentItem
            const expected = ["Flag icons", "WireGuard Android tunnel", "kelvo-wireguard-engine",
                              "WireGuard Windows", "WireGuard Apple", "libstdc++",
                              "OpenSSL libcrypto, libsodium, GNU C Library", "Qt 6"]
            for (let i = 0; i < expected.length; ++i)
                compare(findChild(licences, "license-" + i).title, expected[i])
            findChild(licences, "license-0").clicked()
            tryCompare(harness.stack, "depth", 3)
            const paragraphs = findChild(harness.stack.currentItem, "license-paragraphs")
            tryVerify(function () { return paragraphs.count > 2 })
            verify(harness.stack.currentItem.paragraphs[1].startsWith("Permission is hereby granted"))
        }
    }
}
