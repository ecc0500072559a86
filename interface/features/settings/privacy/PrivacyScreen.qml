import QtQuick
import KelvoVPN

// "Privacy & VPN use": the privacy disclosure as a page; "Done" closes it.
TitleBarPage {
    objectName: "privacy-screen"
    title: "Privacy & VPN use"

    PrivacyDisclosure {
        acceptHandler: function () { Navigator.pop() }
    }
}
