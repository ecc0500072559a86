import QtQuick
import QtQuick.Layouts
import KelvoVPN

// What Shield, the filtering on the VPN servers, does and does not do.
// `preview` shows the preview warning; otherwise the note on live traffic.
TitleBarPage {
    id: screen

    property bool preview: true

    objectName: "shield-screen"
    title: "KelvoVPN Shield"

    // Text only: the page itself takes the focus, so the keys can scroll it.
    ScrollingColumn {
        objectName: "shield-document"
        takesFocus: true
        Accessible.role: Accessible.Document
        Accessible.name: screen.title

        Rectangle {
            implicitWidth: 36 + 32
            implicitHeight: 36 + 32
            radius: 18
            color: Theme.primaryContainer
            Accessible.ignored: true
            KIcon {
                anchors.centerIn: parent
                name: Icons.verifiedUser
                size: 36
                color: Theme.onPrimaryContainer
            }
        }

        KText {
            Layout.fillWidth: true
            Layout.topMargin: 20
            text: "Private by design.\nSafer by default."
            style: Theme.headline
            Accessible.role: Accessible.Heading
        }
        KText {
            Layout.fillWidth: true
            Layout.topMargin: 12
            text: "Built-in filtering for every KelvoVPN connection. There is no in-app off switch."
            style: Theme.largeBody
            color: Theme.onSurfaceVariant
        }

        NoticeCard {
            objectName: screen.preview ? "shield-preview-notice" : "shield-live-notice"
            Layout.topMargin: 20
            tone: screen.preview ? NoticeTone.Warning : NoticeTone.Information
            KText {
                width: parent.width
                text: screen.preview
                      ? "Preview only. No live VPN service or filtering is active in this build."
                      : "Shield applies to traffic carried by KelvoVPN while connected. A server that cannot verify its required protection blocks forwarded traffic."
            }
        }

        SectionHeading { text: "Included protection" }
        SurfaceCard {
            Layout.fillWidth: true
            ProtectionItem {
                iconName: Icons.visibilityOff
                title: "Adult content"
                subtitle: "Known pornography and adult-content domains"
            }
            KDivider { indent: 56 }
            ProtectionItem {
                iconName: Icons.block
                title: "Gambling"
                subtitle: "Known betting and gambling domains"
            }
            KDivider { indent: 56 }
            ProtectionItem {
                iconName: Icons.shieldCheck
                title: "Malware & phishing"
                subtitle: "Known malicious and deceptive domains"
            }
            KDivider { indent: 56 }
            ProtectionItem {
                iconName: Icons.route
                title: "Tor access restrictions"
                subtitle: "Known public Tor entry connections and listed gateways"
            }
        }

        SectionHeading { text: "Your privacy stays yours" }
        BodyParagraph {
            text: "Filtering runs on the VPN server. We do not keep DNS-query history, a list of blocked requests, or browsing activity logs. We do not decrypt your HTTPS pages or install inspection certificates."
        }
        BodyParagraph {
            text: "For allowed destinations, games and calls use the normal VPN tunnel. Category checks happen during DNS lookup; the service does not inspect game payloads."
        }

        SectionHeading { text: "Know the limits" }
        BodyParagraph {
            text: "No filter catches everything. New sites, hidden connections, and content inside otherwise allowed apps or websites can get through. Sites can also be misclassified."
        }
        BodyParagraph {
            text: "Shield does not verify age, replace parental supervision, or guarantee safe or lawful behaviour. You remain responsible for following local laws. Tor also has legitimate uses; restricting it is a KelvoVPN product policy."
        }

        SectionHeading { text: "A website blocked by mistake?" }
        BodyParagraph {
            text: "Contact us with the domain and why it should be reviewed. You choose what to share; the app does not attach browsing history or send an automatic report. Approved corrections apply to the server policy."
        }
        SelectableLine {
            objectName: "shield-support-email"
            Layout.topMargin: 8
            text: Deployment.supportEmail
            color: Theme.primary
        }
    }
}
