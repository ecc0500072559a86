import QtQuick
import QtQuick.Layouts
import KelvoVPN

// The Settings tab: appearance, starting location, connection help, Shield,
// privacy, legal documents, licences and deleting the installation's data.
ScrollingColumn {
    id: screen

    property var controller
    // Linux runs a privileged helper beside the desktop app, so closing the
    // app ends the connection; the connection help says so.
    property bool usesPrivilegedDesktopHelper: ModelTexts.usesPrivilegedDesktopHelper

    readonly property string previewNotice: "System VPN settings are available when a live service is configured."
    readonly property var appearance: appearances.byName(controller ? controller.appearanceName : "system")

    objectName: "settings"

    PersonaCatalog { id: personas }
    AppearanceCatalog { id: appearances }

    function editPreference() {
        return SettingsPages.pushUntilClosed(startingLocationPage, { controller: controller })
    }

    function showPreviewNotice() {
        AppShell.showMessage(previewNotice)
    }

    function showConnectionHelp() {
        const dialog = SettingsPages.openDialog(connectionHelp, {
            usesPrivilegedDesktopHelper: usesPrivilegedDesktopHelper })
        if (dialog)
            dialog.closed.connect(() => SettingsPages.release(dialog))
    }

    // Asks first; on confirmation the controller deletes and returns the
    // message to show, which goes to the application-wide message bar.
    function deleteData() {
        return new Promise(function (resolve) {
            const dialog = SettingsPages.openDialog(deleteConfirmation, {})
            if (!dialog) {
                resolve()
                return
            }
            const owner = screen.controller
            dialog.closed.connect(function () {
                const confirmed = dialog.confirmed
                SettingsPages.release(dialog)
                if (!confirmed) {
                    resolve()
                    return
                }
                Operations.run(function () { return owner.startDeleteInstallationData() })
                    .then(function (message) { AppShell.showMessage(message); resolve() },
                          function () { resolve() })
            })
        })
    }

    KText {
        Layout.fillWidth: true
        text: "Settings"
        style: Theme.headline
        Accessible.role: Accessible.Heading
    }

    SectionHeading { text: "Display" }
    SurfaceCard {
        Layout.fillWidth: true
        SettingsRow {
            objectName: "appearance"
            iconName: screen.appearance.icon
            title: "Appearance"
            subtitle: screen.appearance.label
            onClicked: SettingsPages.showAppearanceChooser(screen.controller)
        }
    }

    SectionHeading { text: "Connection" }
    SurfaceCard {
        Layout.fillWidth: true
        SettingsRow {
            objectName: "starting-location"
            iconName: Icons.tune
            title: "Starting location"
            subtitle: personas.label(screen.controller ? screen.controller.personaName : "")
            onClicked: screen.editPreference()
        }
        KDivider { indent: 56 }
        SettingsRow {
            objectName: "system-vpn-settings"
            iconName: Icons.ethernetSettings
            title: "System VPN settings"
            subtitle: "Manage the connection in system settings."
            trailingIcon: Icons.openInNew
            trailingIconSize: 20
            onClicked: screen.showPreviewNotice()
        }
        KDivider { indent: 56 }
        SettingsRow {
            objectName: "connection-help"
            iconName: Icons.info
            title: "Connection help"
            onClicked: screen.showConnectionHelp()
        }
    }

    SectionHeading { text: "Security" }
    SurfaceCard {
        Layout.fillWidth: true
        SettingsRow {
            objectName: "shield-details"
            iconName: Icons.verifiedUser
            title: "KelvoVPN Shield"
            subtitle: "Policy preview"
            onClicked: SettingsPages.openShieldDetails(true)
        }
    }

    SectionHeading { text: "Privacy" }
    SurfaceCard {
        Layout.fillWidth: true
        SettingsRow {
            objectName: "privacy-use"
            iconName: Icons.shield
            title: "How the VPN uses data"
            onClicked: SettingsPages.openPrivacy()
        }
        KDivider { indent: 56 }
        SettingsRow {
            objectName: "privacy-policy"
            iconName: Icons.description
            title: "Privacy Policy"
            onClicked: SettingsPages.openLegalDocument("privacy")
        }
        KDivider { indent: 56 }
        SettingsRow {
            objectName: "terms-of-use"
            iconName: Icons.article
            title: "Terms of Use"
            onClicked: SettingsPages.openLegalDocument("terms")
        }
        KDivider { indent: 56 }
        SettingsRow {
            objectName: "delete-data"
            iconName: Icons.deleteIcon
            title: "Delete installation data"
            subtitle: "Disconnect, delete saved access and withdraw consent."
            subtitleLines: 2
            enabled: !(screen.controller && screen.controller.busy)
            onClicked: screen.deleteData()
        }
    }

    SectionHeading { text: "About" }
    SurfaceCard {
        Layout.fillWidth: true
        SupportRow { }
        KDivider { indent: 56 }
        SettingsRow {
            objectName: "licenses"
            iconName: Icons.code
            title: "Open-source licenses"
            onClicked: SettingsPages.openLicenses()
        }
    }

    NoticeCard {
        Layout.topMargin: 24
        tone: NoticeTone.Information
        KText {
            width: parent.width
            text: "Design preview. No live VPN service is configured."
        }
    }

    Component { id: startingLocationPage; StartingLocationPage { } }
    Component { id: connectionHelp; ConnectionHelpDialog { } }
    Component { id: deleteConfirmation; DeleteDataDialog { } }
}
