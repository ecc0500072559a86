import QtQuick
import KelvoVPN

// What SettingsPages does (see there). A plain type rather than the
// singleton itself: it uses the module's singletons, and two singletons of
// one module that import each other make a dependency cycle when loading.
QtObject {
    id: pages

    readonly property string appearanceSaveFailed: "Could not save appearance. Please try again."

    // The Shield page; `preview` picks the preview notice over the live one.
    function openShieldDetails(preview) {
        return pushUntilClosed(shieldPage, { preview: preview === true })
    }

    // A legal document page: "privacy" or "terms".
    function openLegalDocument(document) {
        Navigator.push(legalPage, { document: document })
    }

    function openPrivacy() {
        return pushUntilClosed(privacyPage, {})
    }

    function openLicenses() {
        return pushUntilClosed(licensePage, {})
    }

    // The appearance dialog. A choice is stored through the controller; a
    // failed write shows a message in the application's message area.
    function showAppearanceChooser(controller) {
        return new Promise(function (resolve) {
            const dialog = openDialog(appearanceChooser, { current: controller.appearanceName })
            if (!dialog) {
                resolve()
                return
            }
            let choice = ""
            dialog.chosen.connect(function (name) { choice = name })
            dialog.closed.connect(function () {
                SettingsPages.release(dialog)
                if (choice.length === 0) {
                    resolve()
                    return
                }
                const position = appearances.position(choice)
                Operations.run(function () { return controller.startSetAppearance(position) }).then(resolve, function () {
                    AppShell.showMessage(pages.appearanceSaveFailed)
                    resolve()
                })
            })
        })
    }

    // Pushes `component` and resolves once that page has left the stack.
    function pushUntilClosed(component, properties) {
        return new Promise(function (resolve) {
            const page = Navigator.push(component, properties)
            if (!page) {
                resolve()
                return
            }
            page.closed.connect(resolve)
        })
    }

    // Opens a dialog over the whole window. The keyboard focus goes to its
    // first control and, once it has closed, back to where it was.
    function openDialog(component, properties) {
        if (!Navigator.stack)
            return null
        const opener = Navigator.stack.Window.activeFocusItem
        const dialog = component.createObject(Navigator.stack, properties)
        if (!dialog)
            return null
        let covering = true
        AppShell.modalDialogs += 1
        dialog.aboutToHide.connect(function () {
            if (covering)
                AppShell.modalDialogs -= 1
            covering = false
        })
        dialog.closed.connect(function () { FocusKeeper.give(opener) })
        dialog.open()
        FocusKeeper.enter(dialog.contentItem)
        return dialog
    }

    readonly property AppearanceCatalog appearances: AppearanceCatalog { }

    readonly property Component shieldPage: Component { ShieldScreen { } }
    readonly property Component legalPage: Component { LegalScreen { } }
    readonly property Component privacyPage: Component { PrivacyScreen { } }
    readonly property Component licensePage: Component { LicenseScreen { } }
    readonly property Component appearanceChooser: Component { AppearanceChooser { } }
}
