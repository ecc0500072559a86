pragma Singleton
import QtQuick

// Opening the pages and dialogs that several screens share: the Shield page,
// a legal document, the privacy page, the licences and the appearance
// chooser. Pages go onto the application's page stack; the returned
// promises settle when the page or dialog has closed and any change it made
// was applied. The work is done by a SettingsActions made on first use, so
// this singleton needs no import of its own module.
QtObject {
    id: pages

    property QtObject actions: null

    function use() {
        if (!actions)
            actions = Qt.createComponent(Qt.resolvedUrl("SettingsActions.qml")).createObject(pages)
        return actions
    }

    // `preview` picks the preview notice over the live one.
    function openShieldDetails(preview) { return use().openShieldDetails(preview) }
    // `document` is "privacy" or "terms".
    function openLegalDocument(document) { use().openLegalDocument(document) }
    function openPrivacy() { return use().openPrivacy() }
    function openLicenses() { return use().openLicenses() }
    function showAppearanceChooser(controller) { return use().showAppearanceChooser(controller) }
    function pushUntilClosed(page, properties) { return use().pushUntilClosed(page, properties) }
    function openDialog(dialog, properties) { return use().openDialog(dialog, properties) }
    // Frees a dialog once it has closed. A dialog that closes because its
    // window is being torn down is already going away and is left alone.
    function release(dialog) {
        if (dialog && typeof dialog.destroy === "function")
            dialog.destroy()
    }
}
