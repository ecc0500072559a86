import QtQuick
import QtTest
import KelvoVPN

Item {
    id: root
    width: 600
    height: 2400

    Component { id: fakeComponent; FakeController {} }
    Component { id: screenComponent; LocationsScreen {} }

    TestCase {
        id: test
        name: "LocationsScreen"
        when: windowShown

        property var controller
        property var screen

        function init() {
            controller = createTemporaryObject(fakeComponent, root)
            screen = createTemporaryObject(screenComponent, root,
                                           { controller: controller, width: root.width, height: root.height })
        }

        function item(name) { return findChild(screen, name) }

        function visibleIds() {
            const rows = item("location-rows").children
            const ids = []
            for (let i = 0; i < rows.length; ++i) {
                if (rows[i].visible && rows[i].objectName.startsWith("vpn-"))
                    ids.push(rows[i].objectName)
            }
            return ids
        }

        function test_search_and_filter_data() {
            const gaming = ["vpn-gaming-in", "vpn-gaming-sg", "vpn-gaming-de", "vpn-gaming-uk",
                            "vpn-gaming-us-east", "vpn-gaming-us-west", "vpn-gaming-au"]
            return [
                { tag: "query spans city and country", query: "london united", filter: "All", ids: ["vpn-gaming-uk"] },
                { tag: "query hits the group", query: "gaming", filter: "All", ids: gaming },
                { tag: "query hits the country code", query: "gb", filter: "All", ids: ["vpn-gaming-uk"] },
                { tag: "case and outer spaces ignored", query: "  LONDON  ", filter: "All", ids: ["vpn-gaming-uk"] },
                { tag: "two inner spaces find nothing", query: "london  united", filter: "All", ids: [] },
                { tag: "Everyday shows General", query: "", filter: "Everyday", ids: ["vpn-streaming-nl"] },
                { tag: "filter and query together", query: "united", filter: "Gaming",
                  ids: ["vpn-gaming-uk", "vpn-gaming-us-east", "vpn-gaming-us-west"] },
                { tag: "group compared exactly", query: "india", filter: "Calls & access", ids: ["vpn-communication-in"] },
            ]
        }

        function test_search_and_filter(data) {
            mouseClick(item("filter-" + data.filter))
            item("search").text = data.query
            compare(visibleIds(), data.ids)
            compare(screen.filter, data.filter)
        }

        function test_everyday_rows_read_everyday() {
            mouseClick(item("filter-Everyday"))
            compare(item("vpn-streaming-nl").detail, "Netherlands · Everyday")
            compare(item("vpn-gaming-uk").detail, "United Kingdom · Gaming")
        }

        function test_count_line_data() {
            return [
                { tag: "whole catalogue", query: "", line: "10 locations · 8 countries" },
                { tag: "one", query: "toronto", line: "1 location · 1 country" },
                { tag: "two in one country", query: "united states", line: "2 locations · 1 country" },
                { tag: "none", query: "atlantis", line: "0 locations · 0 countries" },
            ]
        }

        function test_count_line(data) {
            item("search").text = data.query
            compare(item("count-line").text, data.line)
        }

        function test_empty_state_and_clear_filters() {
            mouseClick(item("filter-Privacy"))
            item("search").text = "london"
            verify(item("empty-state").visible)
            verify(!item("preview-note").visible)
            mouseClick(item("clear-filters"))
            compare(screen.filter, "All")
            compare(item("search").text, "")
            compare(visibleIds().length, 10)
            verify(!item("empty-state").visible)
        }

        function test_first_load_shows_progress_and_note_not_empty_state() {
            controller.endpoints = []
            controller.loadingEndpoints = true
            verify(item("loading-bar").visible)
            verify(item("preview-note").visible)
            verify(!item("empty-state").visible)
        }

        function test_error_with_empty_list_shows_notice_and_empty_state() {
            controller.endpoints = []
            controller.endpointsError = "Locations could not be loaded. Check your connection and try again."
            verify(item("locations-error").visible)
            verify(item("empty-state").visible)
            mouseClick(item("try-again"))
            compare(controller.callCount("refresh"), 1)
        }

        function test_clear_search_button_follows_the_text() {
            mouseClick(item("filter-Gaming"))
            verify(!findChild(item("search"), "clear-search").visible)
            item("search").text = "s"
            const clear = findChild(item("search"), "clear-search")
            verify(clear.visible)
            mouseClick(clear)
            compare(item("search").text, "")
            verify(!clear.visible)
            compare(screen.filter, "Gaming", "clearing the search keeps the filter")
        }

        function test_suggested_mark() {
            compare(visibleIds().filter(id => item(id).stateText.indexOf("Suggested") >= 0), [])
            controller.personaName = "gaming"
            compare(item("vpn-gaming-sg").stateText, "Preview · Suggested")
            compare(item("vpn-gaming-in").stateText, "Preview")
        }

        function test_selecting_stores_and_reports_also_for_the_current_row() {
            const selectedSpy = createTemporaryObject(spyComponent, test, { target: screen, signalName: "selected" })
            controller.selectedEndpointId = "vpn-privacy-ca"
            verify(item("vpn-privacy-ca").selected)
            mouseClick(item("vpn-privacy-ca"))
            selectedSpy.wait(1000)
            mouseClick(item("vpn-gaming-de"))
            selectedSpy.wait(1000)
            compare(controller.calls.filter(c => c.name === "select").map(c => c.argument),
                    ["vpn-privacy-ca", "vpn-gaming-de"])
            verify(item("vpn-gaming-de").selected)
            verify(!item("vpn-privacy-ca").selected)
        }

        function test_rows_ignore_taps_while_busy() {
            controller.setStatus("connecting")
            mouseClick(item("vpn-gaming-de"))
            compare(controller.callCount("select"), 0)
        }
    }

    Component { id: spyComponent; SignalSpy {} }
}
