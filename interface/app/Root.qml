import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import KelvoVPN

// The top of the view tree: the start-up view until the controller has
// loaded, onboarding while no use is chosen, else the three-tab main view
// with a navigation rail (900 points and wider) or a bottom bar. Pages go
// on a stack above it; the deletion overlay and the message bar sit on top.
Item {
    id: root

    property var controller
    property int tab: 0

    readonly property bool initialized: controller ? controller.initialized : false
    readonly property bool hasPersona: controller ? controller.hasPersona : false
    readonly property var personaNames: ["gaming", "calls", "privacy", "everyday"]
    readonly property bool ready: initialized && hasPersona
    // Linux is a desktop platform, so the layout follows the width alone.
    readonly property bool wide: width >= Theme.wideLayoutWidth
    readonly property int maximumWidth: hasPersona ? Theme.mainMaxWidth : Theme.onboardingMaxWidth

    objectName: "root"

    // The connect button's action: stop while busy, else connect.
    function toggle() {
        return Async.run(() => controller.busy ? controller.startDisconnect() : controller.startConnect())
    }

    // Onboarding hands over the chosen use by its text name.
    function completeOnboarding(persona) {
        const position = personaNames.indexOf(persona)
        return Async.run(() => controller.startCompleteOnboarding(position)).then(function () {
            root.tab = 0
        })
    }

    Component.onCompleted: {
        AppShell.modalDialogs = 0
        controller.startInitialize()
        Qt.callLater(keepFocus)
    }

    // The screen that is shown: a pushed page, onboarding or a tab.
    function currentScreen() {
        if (stack.depth > 1)
            return stack.currentItem
        if (!root.initialized)
            return null
        if (!root.hasPersona)
            return onboarding.item
        return mainView.item ? mainView.item.currentScreen : null
    }

    // Keeps the keyboard focus on something a person can see. A screen
    // that replaces the one with the focus (onboarding done, a location
    // chosen, a tab picked with the mouse) gives it to its first control;
    // a tab picked from the navigation keeps it there. Pages and dialogs
    // hand it on themselves (Navigator, SettingsPages).
    readonly property Item focusedItem: Window.activeFocusItem
    function keepFocus() {
        if (root.controller && root.controller.deleting)
            return
        const focused = Window.activeFocusItem
        const screen = currentScreen()
        // A dialog (it lies outside the root), the navigation, a page and
        // the screen shown keep the focus they have; the page stack hands
        // a page the focus as a whole, which goes on to its first control.
        if (!FocusKeeper.isLost(Window.window) && !(stack.depth > 1 && focused === screen)
                && (!FocusKeeper.isInside(focused, root) || focused.navigationItem === true
                    || stack.depth > 1 || FocusKeeper.isInside(focused, screen)))
            return
        FocusKeeper.enter(screen)
    }
    onFocusedItemChanged: Qt.callLater(keepFocus)
    // A control that hides while it has the focus (a button that clears
    // what it stood for) leaves the focus on nothing visible.
    Connections {
        target: root.focusedItem
        ignoreUnknownSignals: true
        function onVisibleChanged() { Qt.callLater(root.keepFocus) }
    }
    onTabChanged: Qt.callLater(keepFocus)
    onReadyChanged: Qt.callLater(keepFocus)
    onInitializedChanged: Qt.callLater(keepFocus)

    StackView {
        id: stack
        objectName: "page-stack"
        anchors.fill: parent
        initialItem: frame
        Component.onCompleted: Navigator.stack = stack
        // Pages slide in briefly; the base frame stays alive underneath.
        pushEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.animationDuration } }
        pushExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 1; duration: Theme.animationDuration } }
        popEnter: Transition { NumberAnimation { property: "opacity"; from: 1; to: 1; duration: Theme.animationDuration } }
        popExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.animationDuration } }
    }

    PageBody {
        id: frame
        objectName: "frame"

        RowLayout {
            anchors.fill: parent
            anchors.bottomMargin: bottomBar.visible ? bottomBar.height : 0
            spacing: 0

            NavigationRail {
                visible: root.wide && root.ready
                Layout.fillHeight: true
                currentIndex: root.tab
                onActivated: (index) => root.tab = index
            }
            KDivider {
                vertical: true
                visible: root.wide && root.ready
                Layout.fillHeight: true
            }
            Item {
                id: pageArea
                Layout.fillWidth: true
                Layout.fillHeight: true

                Item {
                    id: page
                    objectName: "page"
                    width: Math.min(pageArea.width, root.maximumWidth)
                    height: pageArea.height
                    anchors.horizontalCenter: parent.horizontalCenter

                    StartupView {
                        anchors.fill: parent
                        visible: !root.initialized
                    }

                    // Onboarding exists only while no use is chosen.
                    Loader {
                        id: onboarding
                        anchors.fill: parent
                        active: root.initialized && !root.hasPersona
                        sourceComponent: OnboardingScreen {
                            completeHandler: root.completeOnboarding
                        }
                    }

                    Loader {
                        id: mainView
                        objectName: "main-view"
                        anchors.fill: parent
                        active: root.ready
                        sourceComponent: MainView {
                            controller: root.controller
                            tab: root.tab
                            onTabRequested: (index) => root.tab = index
                            onToggleRequested: root.toggle()
                        }
                    }
                }
            }
        }

        NavigationBar {
            id: bottomBar
            visible: root.ready && !root.wide
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            currentIndex: root.tab
            onActivated: (index) => root.tab = index
        }
    }

    PageCover {
        anchors.fill: stack
        page: stack
    }

    DeletionOverlay {
        deleting: root.controller ? root.controller.deleting : false
    }

    MessageBar {
        id: messageBar
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: (bottomBar.visible ? bottomBar.height : 0) + 16
        Connections {
            target: AppShell
            function onMessageRequested(text) { messageBar.show(text) }
        }
    }
}
