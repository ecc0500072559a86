import QtQuick
import KelvoVPN

// While a modal dialog is open (AppShell.modalDialogs), `page` is hidden,
// so that neither assistive technology nor the keyboard reaches what lies
// behind the dialog, and a still picture of it stands in its place under
// the dialog's dim.
Image {
    id: cover

    property Item page
    readonly property bool covering: AppShell.modalDialogs > 0

    objectName: "page-cover"
    visible: false
    cache: false
    Accessible.ignored: true

    onCoveringChanged: {
        if (!covering) {
            page.visible = true
            visible = false
            source = ""
            return
        }
        // At the screen's pixel density, so the picture is as sharp as the page.
        const density = cover.Screen.devicePixelRatio || 1
        page.grabToImage(function (result) {
            if (!cover.covering)
                return
            cover.source = result.url
            cover.visible = true
            cover.page.visible = false
        }, Qt.size(page.width * density, page.height * density))
    }
}
