import QtQuick
import QtQuick.Layouts
import KelvoVPN

// How KelvoVPN handles data, in fixed texts, with links to the Shield page
// and the legal documents. "Done" runs `acceptHandler` (a function returning a
// promise or nothing) and stays disabled until it has finished.
ScrollingColumn {
    id: disclosure

    property var acceptHandler: function () { }
    property bool submitting: false
    // Outlives this view, so a callback that finishes after it was closed
    // can tell and leave it alone.
    readonly property var mounted: ({ value: true })

    objectName: "privacy-disclosure"
    Component.onDestruction: mounted.value = false

    function accept() {
        if (submitting)
            return
        submitting = true
        const state = mounted
        const view = disclosure
        const finish = function () { if (state.value) view.submitting = false }
        Operations.run(acceptHandler).then(finish, finish)
    }

    KText {
        Layout.fillWidth: true
        text: "Before you connect"
        style: Theme.headline
        Accessible.role: Accessible.Heading
    }
    KText {
        Layout.fillWidth: true
        Layout.topMargin: 12
        text: "Please read how KelvoVPN handles your data. You can decline and explore the app without connecting."
        style: Theme.largeBody
        color: Theme.onSurfaceVariant
    }

    NoticeCard {
        Layout.topMargin: 20
        tone: NoticeTone.Information
        spacing: 6
        KText {
            width: parent.width
            text: "VPN access"
            style: Theme.title
            Accessible.role: Accessible.Heading
        }
        KText {
            width: parent.width
            text: "KelvoVPN uses the system VPN service to route device traffic through an encrypted WireGuard tunnel. Ardentis operates the selected VPN server. The server processes your source IP address, connection information and traffic to deliver the service. The operator can observe traffic leaving the server; a VPN does not provide complete anonymity."
        }
    }

    SectionHeading { text: "Required protection" }
    BodyParagraph {
        text: "Every KelvoVPN connection includes Shield filtering for known adult-content, gambling, malware and phishing domains, plus restrictions on known public Tor access points. It cannot be turned off in the app. Filtering is processed on the VPN server without keeping DNS-query or blocked-request history. We do not decrypt HTTPS pages."
    }
    BodyParagraph {
        text: "Filters can miss sites or make mistakes. They do not verify age or guarantee safe or lawful behaviour. Content within allowed apps and websites, new sites and hidden connections can get through. You remain responsible for local laws. You can choose not to use the VPN."
    }
    TextLinkButton {
        objectName: "shield-live"
        Layout.leftMargin: -12
        text: "How KelvoVPN Shield works"
        onClicked: SettingsPages.openShieldDetails(false)
    }

    SectionHeading { text: "What we keep" }
    BodyParagraph {
        text: "We do not record browsing history, visited websites, destination addresses, DNS queries or traffic contents. We keep a random installation ID, hashed session credentials, public VPN key, assigned tunnel address, selected server and administrative event times to authorize connections and remove expired access. Your private key stays on your device. Keys and session credentials use protected system storage."
    }

    SectionHeading { text: "Your choices" }
    BodyParagraph {
        text: "We do not sell VPN data, use it for advertising or profiling, or disclose it to third parties for their use. There are no advertising or analytics SDKs. You can disconnect anytime and withdraw consent using Delete installation data in Settings. Records are removed after server disconnect cleanup; a hashed deletion receipt is kept for up to seven days to confirm retries, without the installation identity after cleanup; administrative security events expire after seven days. Hosting and DNS infrastructure process traffic needed to provide the connection."
    }

    SectionHeading { text: "Connection limits" }
    BodyParagraph {
        text: "This preview has no always-on or kill switch. Traffic can use your normal connection when the VPN stops. IPv6 is captured by the tunnel and blocked at the server; IPv6-only services will not work. Device and network testing is required before a public VPN release."
    }

    Flow {
        Layout.fillWidth: true
        Layout.topMargin: 12
        Layout.leftMargin: -12
        spacing: 4
        TextLinkButton {
            objectName: "read-privacy"
            text: "Read Privacy Policy"
            onClicked: SettingsPages.openLegalDocument("privacy")
        }
        TextLinkButton {
            objectName: "read-terms"
            text: "Read Terms of Use"
            onClicked: SettingsPages.openLegalDocument("terms")
        }
    }

    PrimaryButton {
        objectName: "done"
        Layout.fillWidth: true
        Layout.topMargin: 20
        text: "Done"
        enabled: !disclosure.submitting
        onClicked: disclosure.accept()
    }
    KText {
        Layout.fillWidth: true
        Layout.topMargin: 12
        text: "System permission is requested separately when you connect."
        style: Theme.small
    }
}
