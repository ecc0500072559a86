import QtQuick
import QtQuick.Controls
import QtTest
import KelvoVPN

Item {
    id: window
    width: 1000
    height: 800

    Component { id: fakeComponent; FakeController {} }
    Component { id: rootComponent; Root { anchors.fill: parent } }

    TestCase {
        id: test
        name: "Root"
        when: windowShown

        property var controller
        property var view

        function start(fields) {
            controller = createTemporaryObject(fakeComponent, window, fields)
            view = createTemporaryObject(rootComponent, window, { controller: controller })
        }

        // The first shown item with that name (rail and bar share names).
        function item(name) { return findShown(view, name) || findChild(view, name) }
        function findShown(node, name) {
            if (!node || !node.visible)
                return null
            if (node.objectName === name)
                return node
            const children = node.children || []
            for (let i = 0; i < children.length; ++i) {
                const found = findShown(children[i], name)
                if (found)
                    return found
            }
            return null
        }
        function shown(name) {
            const found = item(name)
            if (!found)
                return false
            for (let node = found; node; node = node.parent) {
                if (!node.visible)
                    return false
            }
            return true
        }

        function cleanup() { window.width = 1000 }

        function test_start_up_view_until_initialized() {
            start({ initialized: false, initializeCompletes: false })
            compare(controller.callCount("initialize"), 1)
            verify(shown("startup-view"))
            verify(!shown("navigation-bar") && !shown("navigation-rail"))
        }

        function test_onboarding_completes_onto_home() {
            start({})
            verify(shown("onboarding"))
            verify(!shown("navigation-rail") && !shown("navigation-bar"))
            compare(item("page").width, Theme.onboardingMaxWidth)
            view.tab = 2
            mouseClick(item("go"))
            tryVerify(() => shown("home-screen"))
            compare(view.tab, 0)
            compare(controller.personaName, "everyday")
            compare(item("page").width, Theme.mainMaxWidth)
        }

        function test_change_opens_locations_and_choosing_returns_home() {
            start({ personaName: "gaming", selectedEndpointId: "vpn-gaming-sg" })
            mouseClick(item("change-location"))
            verify(shown("locations-screen"))
            mouseClick(item("vpn-gaming-de"))
            tryVerify(() => shown("home-screen"))
            compare(item("selected-location").title, "Frankfurt, Germany")
        }

        function test_rail_from_900_points_bar_below_data() {
            return [
                { tag: "899", width: 899, rail: false },
                { tag: "900", width: 900, rail: true },
            ]
        }

        function test_rail_from_900_points_bar_below(data) {
            start({ personaName: "everyday" })
            window.width = data.width
            compare(shown("navigation-rail"), data.rail)
            compare(shown("navigation-bar"), !data.rail)
            waitForRendering(view)
            mouseClick(item("nav-settings"))
            compare(view.tab, 2)
        }

        function test_deletion_overlay_swallows_a_tab_press() {
            start({ personaName: "everyday" })
            window.width = 600
            controller.deleting = true
            verify(shown("deletion-overlay"))
            const tabItem = item("nav-locations")
            const centre = tabItem.mapToItem(window, tabItem.width / 2, tabItem.height / 2)
            mouseClick(window, centre.x, centre.y)
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Space)
            compare(view.tab, 0)
            controller.deleting = false
            mouseClick(window, centre.x, centre.y)
            compare(view.tab, 1)
        }
   
        function test_deletion_from_settings_returns_to_onboarding_with_its_message() {
            start({ personaName: "privacy", selectedEndpointId: "vpn-privacy-ca" })
            view.tab = 2
            tryVerify(() => shown("delete-data"))
            waitForRendering(view)
            mouseClick(item("delete-data"))
            const overlay = view.Overlay.overlay
            tryVerify(() => findChild(overlay, "delete-confirm") !== null)
            mouseClick(findChild(overlay, "delete-confirm"))
            tryVerify(() => shown("onboarding"))
            compare(controller.callCount("deleteInstallationData"), 1)
            verify(!shown("navigation-rail") && !shown("navigation-bar"))
            const bar = item("message-bar")
            tryCompare(bar, "shown", true)
            compare(bar.text, "Installation data deleted. VPN consent withdrawn.")
        }
   
        // Tab until keyboard focus is on the shown item with that name.
        function tabTo(name) {
            for (let i = 0; i < 60; ++i) {
                const focused = view.Window.activeFocusItem
                if (focused && focused.objectName === name && focused.visible)
                    return
                keyClick(Qt.Key_Tab)
            }
            fail("Tab never reached " + name)
        }

        function test_keyboard_reaches_and_activates_tabs_and_rows() {
            start({ personaName: "everyday", selectedEndpointId: "vpn-streaming-nl" })
            window.width = 600
            waitForRendering(view)
            tabTo("nav-settings")
            keyClick(Qt.Key_Space)
            compare(view.tab, 2)
            tabTo("appearance")
            keyClick(Qt.Key_Return)
            const overlay = view.Overlay.overlay
            tryVerify(() => findChild(overlay, "appearance-system") !== null)
            keyClick(Qt.Key_Escape)
            tryVerify(() => findChild(overlay, "appearance-system") === null)
        }
    }
}
