import QtQuick
import QtTest
import KelvoVPN

Item {
    id: root
    width: 600
    height: 1600

    Component { id: fakeComponent; FakeController {} }
    Component { id: screenComponent; HomeScreen {} }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        id: test
        name: "HomeScreen"
        when: windowShown

        property var controller
        property var screen

        function init() {
            controller = createTemporaryObject(fakeComponent, root)
            screen = createTemporaryObject(screenComponent, root,
                                           { controller: controller, width: root.width, height: root.height })
            screen.toggle.connect(() => controller.startConnect())
        }

        function item(name) { return findChild(screen, name) }

        function test_no_selection_offers_a_choice_and_connect_stays_enabled() {
            const row = item("selected-location")
            compare(row.title, "Choose a location")
            compare(row.leading.name, Icons.locationPin)
            compare(item("status-label").text, "Not connected")
            verify(!item("connection-message").visible)
            verify(item("connect-button").enabled)
            compare(item("connect-button").text, "Connect")
        }

        function test_selection_shows_place_and_flag() {
            controller.selectedEndpointId = "vpn-privacy-ca"
            compare(item("selected-location").title, "Toronto, Canada")
            compare(item("selected-location").leading.countryCode, "CA")
        }

        function test_connect_shows_the_preview_error() {
            mouseClick(item("connect-button"))
            compare(item("status-label").text, "Connection unavailable")
            const notice = item("connection-message")
            verify(notice.visible)
            compare(notice.tone, NoticeTone.Error)
            compare(notice.Accessible.name,
                    "Design preview only. No VPN traffic is routed. Configure a verified pilot to connect.")
        }

        function test_stopped_message_is_information() {
            controller.setStatus("disconnected", "VPN stopped. Server cleanup will retry on the next connection.")
            compare(item("connection-message").tone, NoticeTone.Information)
            compare(item("status-label").text, "Not connected")
        }

        function test_change_opens_locations_unless_busy() {
            const spy = createTemporaryObject(spyComponent, test, { target: screen, signalName: "changeLocation" })
            mouseClick(item("change-location"))
            mouseClick(item("selected-location"))
            compare(spy.count, 2)
            controller.setStatus("connecting")
            compare(item("connect-button").text, "Cancel connection")
            verify(item("connect-button").enabled)
            mouseClick(item("change-location"))
            mouseClick(item("selected-location"))
            compare(spy.count, 2)
        }

        function test_refresh_locations_disabled_while_loading() {
            controller.endpointsError = "Locations could not be loaded. Check your connection and try again."
            verify(item("refresh-locations").enabled)
            controller.loadingEndpoints = true
            verify(!item("refresh-locations").enabled)
        }

        function test_pull_indicator_stays_until_refresh_completes() {
            controller.holdRefresh = true
            screen.refreshRequested()
            verify(screen.refreshing)
            wait(50)
            verify(screen.refreshing, "still waiting for the refresh")
            controller.finishRefresh()
            tryCompare(screen, "refreshing", false)
        }
    }
}
