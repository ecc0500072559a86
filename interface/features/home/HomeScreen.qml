import QtQuick
import QtQuick.Layouts
import KelvoVPN

// The first tab: VPN status and connect button, the chosen location, the
// Shield link and the preview notice. Everything is read from the
// controller on every change.
RefreshableColumn {
    id: home

    property var controller
    signal changeLocation()
    signal toggle()

    readonly property bool busy: controller ? controller.busy : false
    readonly property string phase: controller ? controller.statusPhaseName : "disconnected"
    readonly property string message: controller && controller.statusMessage ? controller.statusMessage : ""
    readonly property var selected: controller ? controller.selected : null
    readonly property bool hasSelection: !!selected
    readonly property string endpointsError: controller && controller.endpointsError ? controller.endpointsError : ""

    objectName: "home-screen"
    indicatorStroke: 2

    onRefreshRequested: {
        refreshing = true
        Async.run(() => controller.startRefresh()).then(() => { refreshing = false },
                                                        () => { refreshing = false })
    }

    // 1. Header.
    RowLayout {
        width: parent.width
        Wordmark {
            size: 25
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
        }
        Item { Layout.fillWidth: true }
        IconButton {
            objectName: "appearance-button"
            iconName: Icons.contrast
            tooltip: "Appearance"
            onClicked: SettingsPages.showAppearanceChooser(home.controller)
        }
    }

    // 2. Tagline.
    KText {
        width: parent.width
        text: "Private by design. Safer by default."
        style: Theme.small
    }

    // 3. Preview warning.
    NoticeCard {
        width: parent.width
        tone: NoticeTone.Warning
        RowLayout {
            width: parent.width
            spacing: 12
            KIcon { name: Icons.info; Layout.alignment: Qt.AlignTop }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                KText {
                    Layout.fillWidth: true
                    text: "Preview mode"
                    style: Theme.body
                    font.weight: Font.DemiBold
                }
                KText {
                    Layout.fillWidth: true
                    text: "This build does not protect your traffic. A live VPN service is not configured."
                }
            }
        }
    }

    // 4. Status card.
    SurfaceCard {
        width: parent.width
        padding: 20
        spacing: 16

        RowLayout {
            width: parent.width
            spacing: 14
            Rectangle {
                width: 52
                height: 52
                radius: 16
                color: Theme.primaryContainer
                Accessible.ignored: true
                ProgressCircle {
                    anchors.centerIn: parent
                    width: 26
                    height: 26
                    strokeWidth: 2.5
                    color: Theme.onPrimaryContainer
                    visible: home.busy
                }
                KIcon {
                    anchors.centerIn: parent
                    visible: !home.busy
                    name: Icons.shield
                    size: 26
                    color: Theme.onPrimaryContainer
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                KText {
                    text: "VPN status"
                    style: Theme.small
                    font.weight: Font.DemiBold
                }
                KText {
                    objectName: "status-label"
                    Layout.fillWidth: true
                    text: StatusLabels.label(home.phase)
                    style: Theme.largeTitle
                    // Qt 6.4 has no live-region property; a changed name is
                    // announced through its accessibility name-change event.
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "VPN status: " + text
                }
            }
        }

        KText {
            width: parent.width
            text: home.busy ? "Please wait while we set up your connection."
                            : "Choose a location below, then tap Connect."
            color: Theme.onSurfaceVariant
        }

        ConnectButton {
            busy: home.busy
            onClicked: home.toggle()
        }
    }

    // 5. Status message.
    NoticeCard {
        objectName: "connection-message"
        width: parent.width
        visible: home.message.length > 0
        tone: home.phase === "error" ? NoticeTone.Error : NoticeTone.Information
        Accessible.role: Accessible.AlertMessage
        Accessible.name: home.message
        KText {
            width: parent.width
            text: home.message
        }
    }

    // 6. Location heading.
    RowLayout {
        width: parent.width
        KText {
            Layout.fillWidth: true
            text: "VPN location"
            style: Theme.title
            Accessible.role: Accessible.Heading
        }
        TextLinkButton {
            objectName: "change-location"
            text: "Change"
            enabled: !home.busy
            onClicked: home.changeLocation()
        }
    }

    // 7. Location card.
    SurfaceCard {
        width: parent.width
        ListRow {
            objectName: "selected-location"
            enabled: !home.busy
            title: home.hasSelection ? home.selected.location : "Choose a location"
            subtitle: "Preview location"
            leading: home.hasSelection ? flagTile : pinIcon
            trailing: KIcon { name: Icons.chevron; size: 21 }
            onClicked: home.changeLocation()

            CountryFlag {
                id: flagTile
                countryCode: home.hasSelection ? home.selected.countryCode : ""
                visible: home.hasSelection
            }
            KIcon {
                id: pinIcon
                name: Icons.locationPin
                color: Theme.primary
                visible: !home.hasSelection
            }
        }
    }

    // 8. Catalogue error.
    Column {
        width: parent.width
        visible: home.endpointsError.length > 0
        spacing: 4
        KText {
            objectName: "endpoints-error"
            width: parent.width
            text: home.endpointsError
            color: Theme.error
        }
        TextLinkButton {
            objectName: "refresh-locations"
            x: -12
            text: "Refresh locations"
            enabled: !(home.controller && home.controller.loadingEndpoints)
            onClicked: home.controller.startRefresh()
        }
    }

    // 9. Shield card.
    SurfaceCard {
        width: parent.width
        ListRow {
            objectName: "home-shield"
            title: "KelvoVPN Shield"
            subtitle: "Policy preview · Learn about protection"
            leading: KIcon { name: Icons.verifiedUser; color: Theme.primary }
            trailing: KIcon { name: Icons.chevron; size: 21 }
            onClicked: SettingsPages.openShieldDetails(true)
        }
    }

    // 10. Footer.
    RowLayout {
        width: parent.width
        spacing: 8
        KIcon { name: Icons.lock; size: 18; Layout.alignment: Qt.AlignTop }
        KText {
            Layout.fillWidth: true
            text: "WireGuard encryption. No browsing or VPN traffic logs."
            style: Theme.small
        }
    }
}
