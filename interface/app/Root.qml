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

    Component.onCompleted: controller.startInitialize()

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
