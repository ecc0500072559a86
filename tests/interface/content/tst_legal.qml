import QtQuick
import QtTest
import KelvoVPN

ContentHarness {
    id: harness

    TestCase {
        id: test
        name: "LegalPage"
        when: windowShown

        readonly property string privacyAsset: "assets/legal/privacy_policy.md"

        function init() {
            harness.stack.clear()
            assetFixture.useScratchFolder()
        }

        function cleanup() {
            harness.stack.clear()
            assetFixture.remove(privacyAsset)
            assetFixture.useBundledAssets()
        }

        function openPrivacy() {
            SettingsPages.openLegalDocument("privacy")
            tryCompare(harness.stack, "depth", 1)
            return harness.stack.currentItem
        }

        function rendered(page) {
            const content = findChild(page, "legal-content")
            tryCompare(content, "status", LegalContent.Ready)
            return content.paragraphs.map(function (p) { return p.style + ":" + p.text })
        }

        function test_documentRendering_data() {
            return [
                { tag: "one and two number signs", text: "# Privacy\n\n## What we keep\n\nBody.",
                  expected: ["headline:Privacy", "title:What we keep", "body:Body."] },
                { tag: "three number signs", text: "### Detail",
                  expected: ["title:### Detail"] },
                { tag: "windows line ends", text: "# A\r\n\r\nfirst\r\nsecond\r\n\r\nlast",
                  expected: ["headline:A", "body:first\r\nsecond", "body:last"] },
                { tag: "three line breaks", text: "Intro\n\n\n# Heading",
                  expected: ["body:Intro", "body:\n# Heading"] },
                { tag: "empty document", text: "", expected: ["body:"] }
            ]
        }

        function test_documentRendering(data) {
            verify(assetFixture.write(privacyAsset, data.text))
            const page = openPrivacy()
            compare(page.title, "Privacy Policy")
            compare(rendered(page), data.expected)
            const text = findChild(page, "legal-text")
            verify(text.visible)
            const shown = text.getText(0, text.length)
            for (const paragraph of data.expected) {
                for (const line of paragraph.substring(paragraph.indexOf(":") + 1).split(/\r?\n/)) {
                    if (line.length > 0)
                        verify(shown.indexOf(line) >= 0, line)
                }
            }
        }

        function test_missingDocumentOffersARetry() {
            const page = openPrivacy()
            const content = findChild(page, "legal-content")
            tryCompare(content, "status", LegalContent.Failed)
            const retry = findChild(page, "legal-retry")
            verify(retry.visible)
            compare(retry.text, "Could not load this document. Try again.")
            verify(!findChild(page, "legal-text").visible)

            verify(assetFixture.write(privacyAsset, "# Privacy Policy\n\nNow it is here."))
            mouseClick(retry)
            compare(content.status, LegalContent.Loading)
            verify(findChild(page, "legal-progress").visible)
            compare(rendered(page), ["headline:Privacy Policy", "body:Now it is here."])
            verify(!retry.visible)
        }

        function test_bundledDocumentsLoad_data() {
            return [ { tag: "privacy", title: "Privacy Policy" }, { tag: "terms", title: "Terms of Use" } ]
        }

        function test_bundledDocumentsLoad(data) {
            assetFixture.useBundledAssets()
            SettingsPages.openLegalDocument(data.tag)
            const page = harness.stack.currentItem
            compare(page.title, data.title)
            const paragraphs = rendered(page)
            compare(paragraphs[0], "headline:" + data.title)
            verify(paragraphs.length > 10)
        }
    }
}
