import QtQuick
import QtQuick.Controls.Basic as T
import KelvoVPN

// One legal document ("privacy" or "terms"): a progress ring while its text
// loads, a retry button when it could not be read, else the document as one
// selectable text.
TitleBarPage {
    id: screen

    property string document: "privacy"

    objectName: "legal-screen"
    title: content.title

    LegalContent {
        id: content
        objectName: "legal-content"
        document: screen.document
    }

    // Paragraph styles of the document, after the theme's text styles.
    function paragraphCss(style) {
        const text = style === "headline" ? Theme.headline
                   : style === "title" ? Theme.title : Theme.largeBody
        // Line heights in pixels: a percentage would scale the font's own
        // line spacing rather than its size.
        const factor = style === "body" ? 1.5 : text.lineHeight
        const lineHeight = Math.round(text.size * factor)
        return "font-size:" + text.size + "px;font-weight:" + (text.weight === Font.DemiBold ? 600 : 400)
                + ";line-height:" + lineHeight + "px;letter-spacing:" + text.letterSpacing
                + "px;margin-top:0px;margin-bottom:16px;white-space:pre-wrap;"
    }

    function escapeHtml(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    function documentHtml(paragraphs) {
        let html = ""
        for (let i = 0; i < paragraphs.length; ++i) {
            html += "<p style=\"" + paragraphCss(paragraphs[i].style) + "\">"
                    + escapeHtml(paragraphs[i].text).replace(/\r?\n/g, "<br>") + "</p>"
        }
        return html
    }

    T.Button {
        objectName: "legal-retry"
        visible: content.status === LegalContent.Failed
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 48)
        text: "Could not load this document. Try again."
        onClicked: content.load()
        Keys.onPressed: (event) => Activation.handle(event, () => clicked())
        FocusRing { targetRadius: 20 }
        contentItem: KText {
            text: parent.text
            color: Theme.primary
            style: Theme.largeLabel
            horizontalAlignment: Text.AlignHCenter
        }
        background: Rectangle {
            radius: 20
            color: Theme.primary
            opacity: parent.down ? 0.12 : parent.hovered ? 0.08 : 0
        }
        leftPadding: 12
        rightPadding: 12
        implicitHeight: Math.max(48, contentItem.implicitHeight + 16)
        Accessible.role: Accessible.Button
        Accessible.name: text
    }

    ProgressCircle {
        objectName: "legal-progress"
        visible: content.status === LegalContent.Loading
        anchors.centerIn: parent
    }

    DocumentView {
        id: flick
        objectName: "legal-document"
        visible: content.status === LegalContent.Ready
        anchors.fill: parent
        contentHeight: documentText.height + 2 * 24
        title: screen.title

        TextEdit {
            id: documentText
            objectName: "legal-text"
            x: Math.max(24, (flick.width - width) / 2)
            y: 24
            width: Math.min(flick.width - 48, Theme.mainMaxWidth)
            readOnly: true
            selectByMouse: true
            persistentSelection: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.RichText
            color: Theme.onSurface
            selectionColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.25)
            selectedTextColor: Theme.onSurface
            text: screen.documentHtml(content.paragraphs)
            Accessible.role: Accessible.EditableText
            Accessible.readOnly: true
            Accessible.name: screen.title
        }
    }
}
