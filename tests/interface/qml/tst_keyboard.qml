import QtQuick
import QtQuick.Controls
import QtTest
import KelvoVPN

// The whole window driven with the keyboard alone: every screen is reached
// with Tab and Return from the start, its Tab order is walked both ways,
// and it is left again with its own key. At every step something visible
// has the focus, lies inside the window and shows the focus mark.
Item {
    id: window
    width: 1000
    height: 800

    Component { id: fakeComponent; FakeController {} }
    Component { id: rootComponent; Root { anchors.fill: parent } }

    TestCase {
        id: test
        name: "Keyboard"
        when: windowShown

        property var controller
        property var view
        readonly property var navigation: ["nav-home", "nav-locations", "nav-settings"]
        readonly property var settingsRows: ["appearance", "starting-location", "system-vpn-settings",
            "connection-help", "shield-details", "privacy-use", "privacy-policy", "terms-of-use",
            "delete-data", "licenses"]

        function start(persona, width) {
            window.width = width || 1000
            controller = createTemporaryObject(fakeComponent, window,
                                               { personaName: persona, selectedEndpointId: "vpn-streaming-nl" })
            view = createTemporaryObject(rootComponent, window, { controller: controller })
            tryVerify(() => focusedName() !== "", 2000, "nothing has the focus at the start")
        }

        function cleanup() { window.width = 1000 }

        function focused() { return window.Window.activeFocusItem }
        function focusedName() {
            const item = focused()
            return item && item !== window.Window.contentItem ? item.objectName : ""
        }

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
        function shown(name) { return findShown(window, name) || findShown(view.Overlay.overlay, name) }

        function markOf(item) {
            const stack = [item]
            while (stack.length > 0) {
                const node = stack.pop()
                if (node.objectName === "focus-mark" && node.shown)
                    return node
                for (let i = 0; i < node.children.length; ++i)
                    stack.push(node.children[i])
            }
            return null
        }

        // What must hold whenever the keyboard has moved: a visible item has
        // the focus, lies inside the window and every clipping area around
        // it, and shows its focus mark (painted, not faded out).
        function checkFocus(when) {
            const item = focused()
            verify(item && item !== window.Window.contentItem && item.visible, "nothing focused " + when)
            const box = item.mapToItem(window, 0, 0, item.width, item.height)
            verify(box.x >= -1 && box.y >= -1 && box.x + box.width <= window.width + 1
                   && box.y + box.height <= window.height + 1,
                   item.objectName + " lies outside the window " + when)
            for (let node = item.parent; node && node !== window; node = node.parent) {
                if (!node.clip)
                    continue
                const area = node.mapToItem(window, 0, 0, node.width, node.height)
                verify(box.y >= area.y - 1 && box.y + box.height <= area.y + area.height + 1,
                       item.objectName + " is scrolled out of view " + when)
            }
            const mark = markOf(item)
            verify(mark && mark.visible, item.objectName + " shows no focus mark " + when)
            for (let node = mark; node && node !== item.parent; node = node.parent)
                verify(node.opacity > 0, item.objectName + "'s focus mark is transparent " + when)
        }

        function press(key, modifiers) {
            keyClick(key, modifiers === undefined ? Qt.NoModifier : modifiers)
            // Let focus changes that wait for the event loop happen.
            wait(0)
            wait(0)
        }

        // Tab until the shown control with that name has the focus, then
        // press Return on it.
        function activate(name) {
            for (let i = 0; i < 40 && focusedName() !== name; ++i)
                press(Qt.Key_Tab)
            compare(focusedName(), name, "Tab never reached " + name)
            press(Qt.Key_Return)
        }

        // The names of the focused controls, from the current one round the
        // Tab order (`key`) until it comes back.
        function cycle(key, modifiers) {
            const first = focused()
            const names = [focusedName()]
            for (let i = 0; i < 40; ++i) {
                press(key, modifiers)
                checkFocus("after " + names.join(" > "))
                if (focused() === first)
                    return names
                names.push(focusedName())
            }
            fail("the Tab order never comes back to " + names[0] + ": " + names.join(" > "))
        }

        function licenseRows() {
            return LicenseList.entries().map((entry, index) => "license-" + index)
        }

        // Every screen: how it is reached from the first screen (controls
        // pressed with Return, in order), what it focuses first, its whole
        // Tab order from there, and the key that leaves it with where the
        // focus lands then.
        function test_screen_data() {
            const tail = navigation
            return [
                { tag: "onboarding", persona: "", path: [], first: "everyday",
                  order: ["everyday", "go"], leaveFrom: "go", leave: Qt.Key_Return, back: "appearance-button" },
                { tag: "home", path: [], first: "appearance-button",
                  order: ["appearance-button", "connect-button", "change-location", "selected-location",
                          "home-shield"].concat(tail) },
                { tag: "home, narrow", width: 600, path: [], first: "appearance-button",
                  order: ["appearance-button", "connect-button", "change-location", "selected-location",
                          "home-shield"].concat(tail) },
                { tag: "locations", path: ["change-location"], first: "search",
                  order: ["search", "filter-All", "vpn-streaming-nl"].concat(tail),
                  leaveFrom: "vpn-streaming-nl", leave: Qt.Key_Return, back: "appearance-button" },
                { tag: "settings", path: ["nav-settings"], first: "nav-settings",
                  order: ["nav-settings"].concat(settingsRows, ["nav-home", "nav-locations"]) },
                { tag: "appearance chooser", path: ["nav-settings", "appearance"], first: "appearance-system",
                  order: ["appearance-system"], leave: Qt.Key_Escape, back: "appearance" },
                { tag: "appearance from home", path: ["appearance-button"], first: "appearance-system",
                  order: ["appearance-system"], leave: Qt.Key_Escape, back: "appearance-button" },
                { tag: "starting location", path: ["nav-settings", "starting-location"], first: "everyday",
                  order: ["everyday", "go"], leave: Qt.Key_Escape, back: "starting-location",
                  after: (t) => compare(t.controller.callCount("completeOnboarding"), 0, "Escape saved") },
                { tag: "connection help", path: ["nav-settings", "connection-help"], first: "help-done",
                  order: ["help-done"], leaveFrom: "help-done", leave: Qt.Key_Return, back: "connection-help" },
                { tag: "shield", path: ["nav-settings", "shield-details"], first: "back",
                  order: ["back", "shield-document"], leave: Qt.Key_Escape, back: "shield-details" },
                { tag: "shield from home", path: ["home-shield"], first: "back",
                  order: ["back", "shield-document"], leave: Qt.Key_Left, leaveModifiers: Qt.AltModifier,
                  back: "home-shield" },
                { tag: "privacy", path: ["nav-settings", "privacy-use"], first: "back",
                  order: ["back", "shield-live", "read-privacy", "read-terms", "done"],
                  leaveFrom: "done", leave: Qt.Key_Return, back: "privacy-use" },
                { tag: "privacy policy", path: ["nav-settings", "privacy-policy"], first: "back",
                  order: ["back", "legal-document"], leave: Qt.Key_Escape, back: "privacy-policy" },
                { tag: "terms of use", path: ["nav-settings", "terms-of-use"], first: "back",
                  order: ["back", "legal-document"], leaveFrom: "back", leave: Qt.Key_Return,
                  back: "terms-of-use" },
                { tag: "licenses", path: ["nav-settings", "licenses"], first: "back",
                  order: ["back"].concat(licenseRows()), leave: Qt.Key_Escape, back: "licenses" },
                { tag: "license text", path: ["nav-settings", "licenses", "license-0"], first: "back",
                  order: ["back", "license-document"], leave: Qt.Key_Escape, back: "license-0" },
                { tag: "delete dialog", path: ["nav-settings", "delete-data"], first: "delete-cancel",
                  order: ["delete-cancel", "delete-confirm"], leave: Qt.Key_Escape, back: "delete-data" },
            ]
        }

        function test_screen(data) {
            start(data.persona === undefined ? "everyday" : data.persona, data.width)
            press(Qt.Key_Shift)   // the keyboard is in use from here on
            for (let i = 0; i < data.path.length; ++i) {
                activate(data.path[i])
                // Pages slide in; what lies below is hidden once they have.
                tryVerify(() => !Navigator.stack.busy)
                checkFocus("after pressing " + data.path[i])
            }
            tryVerify(() => focusedName() === data.first, 2000,
                      "focus on " + focusedName() + ", not " + data.first)
            // Pages that load their text show it before it can be walked.
            if (data.order.indexOf("legal-document") >= 0)
                tryVerify(() => shown("legal-document") !== null)
            checkFocus("on arrival")

            compare(cycle(Qt.Key_Tab), data.order, "Tab order")
            const reverse = [data.order[0]].concat(data.order.slice(1).reverse())
            compare(cycle(Qt.Key_Backtab, Qt.ShiftModifier), reverse, "Shift+Tab order")

            if (data.leave === undefined)
                return
            if (data.leaveFrom)
                activate(data.leaveFrom)
            else
                press(data.leave, data.leaveModifiers)
            tryVerify(() => focusedName() === data.back, 2000,
                      "after leaving, focus on " + focusedName() + ", not " + data.back)
            checkFocus("after leaving")
            if (data.after)
                data.after(test)
        }

        function scrollOf(name) {
            const item = shown(name)
            for (let node = item; node; node = node.parent) {
                if (node.contentY !== undefined)
                    return node.contentY
            }
            return NaN
        }

        // Arrow keys within lists and option groups, and the keys that
        // scroll documents and long pages. Each case starts on `from` (reached
        // with Tab after `path`), presses `keys` and looks at the result.
        function test_keys_data() {
            const down = { key: Qt.Key_Down }, up = { key: Qt.Key_Up }, right = { key: Qt.Key_Right }
            return [
                { tag: "location list: Up and Down move, choose nothing", path: ["change-location"],
                  from: "vpn-streaming-nl", keys: [up, up, down], focus: "vpn-gaming-au",
                  check: (t) => compare(t.controller.selectedEndpointId, "vpn-streaming-nl") },
                { tag: "location list: Down stops at the last row", path: ["change-location"],
                  from: "vpn-streaming-nl", keys: [down, down, down, down], focus: "vpn-communication-in" },
                { tag: "chips: Right moves and filters", path: ["change-location"], from: "filter-All",
                  keys: [right, right], focus: "filter-Privacy",
                  check: (t) => compare(t.shown("count-line").text, "1 location · 1 country") },
                { tag: "onboarding options: Up chooses", persona: "", path: [], from: "everyday",
                  keys: [up], focus: "privacy", check: (t) => verify(t.shown("privacy").chosen) },
                { tag: "appearance options: Down moves, chooses nothing", path: ["appearance-button"],
                  from: "appearance-system", keys: [down], focus: "appearance-light",
                  check: (t) => compare(t.controller.callCount("setAppearance"), 0) },
                { tag: "settings rows: Down goes to the next row", path: ["nav-settings"],
                  from: "connection-help", keys: [down], focus: "shield-details" },
                { tag: "settings page: End and Home scroll it", path: ["nav-settings"], from: "appearance",
                  keys: [{ key: Qt.Key_End }], scrolled: "appearance",
                  then: [{ key: Qt.Key_Home }], back: "appearance" },
                { tag: "legal document: PageDown, Ctrl+End, Home", path: ["nav-settings", "privacy-policy"],
                  from: "legal-document", keys: [{ key: Qt.Key_PageDown }, { key: Qt.Key_End, modifiers: Qt.ControlModifier }],
                  scrolled: "legal-document", then: [{ key: Qt.Key_Home }], back: "legal-document" },
                { tag: "licence text: Down and PageDown", path: ["nav-settings", "licenses", "license-7"],
                  from: "license-document", keys: [down, { key: Qt.Key_PageDown }], scrolled: "license-document",
                  then: [up, { key: Qt.Key_PageUp }], back: "license-document" },
                { tag: "Return, Enter and Space press a button", path: [], from: "connect-button",
                  keys: [{ key: Qt.Key_Return }, { key: Qt.Key_Enter, modifiers: Qt.KeypadModifier },
                         { key: Qt.Key_Space }],
                  check: (t) => compare(t.controller.callCount("connect") + t.controller.callCount("disconnect"), 3) },
                { tag: "Clear filters takes Return, focus goes to the search", path: ["change-location"],
                  type: "zzz", from: "clear-filters", keys: [{ key: Qt.Key_Return }], focus: "search",
                  check: (t) => compare(t.shown("search").text, "") },
                { tag: "Clear search takes Space, focus stays in the field", path: ["change-location"],
                  type: "zzz", from: "clear-search", keys: [{ key: Qt.Key_Space }], focus: "search" },
            ]
        }

        function test_keys(data) {
            start(data.persona === undefined ? "everyday" : data.persona)
            press(Qt.Key_Shift)
            for (let i = 0; i < data.path.length; ++i) {
                activate(data.path[i])
                tryVerify(() => !Navigator.stack.busy)
            }
            if (data.from.indexOf("document") >= 0)
                tryVerify(() => shown(data.from) !== null)
            for (let i = 0; data.type && i < data.type.length; ++i)
                keyClick(data.type[i])
            for (let i = 0; i < 40 && focusedName() !== data.from; ++i)
                press(Qt.Key_Tab)
            compare(focusedName(), data.from)
            const before = data.scrolled ? scrollOf(data.scrolled) : 0
            for (let i = 0; i < data.keys.length; ++i)
                press(data.keys[i].key, data.keys[i].modifiers)
            if (data.focus)
                compare(focusedName(), data.focus)
            if (data.scrolled) {
                verify(scrollOf(data.scrolled) > before + 100, "nothing scrolled")
                for (let i = 0; i < data.then.length; ++i)
                    press(data.then[i].key, data.then[i].modifiers)
                compare(scrollOf(data.scrolled), before, "not back at the top")
                compare(focusedName(), data.back)
            }
            checkFocus("after the keys")
            if (data.check)
                data.check(test)
        }
    }
}
