import QtQuick
import QtQuick.Layouts
import QtTest
import KelvoVPN

Item {
    id: root
    width: 400
    height: 400

    Component { id: flagComponent; CountryFlag {} }
    Component {
        id: noticeComponent
        NoticeCard {
            property alias inner: inner
            property alias innerIcon: innerIcon
            property alias own: own
            Row {
                KIcon { id: innerIcon; name: Icons.info }
                KText { id: inner; text: "Inherited" }
            }
            KText { id: own; text: "Own"; color: "#123456" }
        }
    }
    Component { id: wordmarkComponent; Wordmark { size: 25 } }
    Component {
        id: cardComponent
        SurfaceCard {
            property alias row: row
            width: 200
            ListRow { id: row; title: "Row" }
        }
    }
    Component {
        id: noticeInLayoutComponent
        ColumnLayout {
            property alias card: card
            property alias text: text
            width: 300
            NoticeCard {
                id: card
                KText { id: text; width: parent.width; text: "A notice long enough to wrap onto a second line in a narrow column." }
            }
        }
    }

    TestCase {
        name: "CountryFlag"
        when: windowShown

        function test_code_rules_data() {
            return [
                { tag: "bundled upper", code: "GB", image: true, label: "GB" },
                { tag: "bundled lower", code: "gb", image: true, label: "GB" },
                { tag: "no image", code: "FR", image: false, label: "FR" },
                { tag: "three letters", code: "GBR", image: false, label: "?" },
                { tag: "digits", code: "G1", image: false, label: "?" },
                { tag: "empty", code: "", image: false, label: "?" },
            ]
        }

        function test_code_rules(data) {
            const flag = createTemporaryObject(flagComponent, root, { countryCode: data.code })
            compare(flag.hasImage, data.image)
            compare(flag.label, data.label)
            compare(flag.width, 40)
            compare(flag.height, 30)
        }
    }

    TestCase {
        name: "NoticeCard"
        when: windowShown

        function test_tones_are_distinct_in_both_schemes() {
            for (const appearance of ["light", "dark"]) {
                Theme.appearance = appearance
                const tints = [NoticeTone.Information, NoticeTone.Warning, NoticeTone.Error].map(tone => {
                    const card = createTemporaryObject(noticeComponent, root, { tone: tone })
                    return card.background.toString()
                })
                compare(new Set(tints).size, 3, appearance)
            }
            Theme.appearance = "system"
        }

        function test_foreground_is_the_default_for_content() {
            Theme.appearance = "light"
            const card = createTemporaryObject(noticeComponent, root, { tone: NoticeTone.Warning })
            compare(card.inner.color, Theme.onTertiaryContainer)
            compare(card.innerIcon.color, Theme.onTertiaryContainer)
            compare(card.own.color, Qt.color("#123456"))
            card.tone = NoticeTone.Error
            compare(card.inner.color, Theme.onErrorContainer)
            Theme.appearance = "system"
        }

        // A card in a column layout whose text wraps to the card's width.
        function test_spans_a_column_layout_and_wraps_its_text() {
            const column = createTemporaryObject(noticeInLayoutComponent, root)
            waitForRendering(column)
            compare(column.card.width, 300)
            compare(column.text.width, 300 - 2 * column.card.padding)
            verify(column.text.lineCount > 1)
            verify(column.card.height > column.text.height)
        }
    }

    TestCase {
        name: "SurfaceCard"
        when: windowShown

        // A pressed row's tint follows the card's rounded corners.
        function test_row_tint_stays_inside_the_rounded_corners() {
            const card = createTemporaryObject(cardComponent, root)
            waitForRendering(card)
            const before = grabImage(card)
            mousePress(card.row)
            waitForRendering(card)
            const pressed = grabImage(card)
            mouseRelease(card.row)
            compare(pressed.pixel(1, 1), before.pixel(1, 1))
            compare(pressed.pixel(1, card.height - 2), before.pixel(1, card.height - 2))
            verify(pressed.pixel(100, card.height / 2) !== before.pixel(100, card.height / 2))
        }
    }

    TestCase {
        name: "Theme"

        function test_forced_schemes() {
            Theme.appearance = "dark"
            verify(Theme.dark)
            compare(Theme.inversePrimary, Qt.color("#315FBD"))
            Theme.appearance = "light"
            verify(!Theme.dark)
            compare(Theme.primary, Qt.color("#315FBD"))
            Theme.appearance = "system"
            compare(Theme.dark, SystemColorScheme.dark)
        }
    }

    TestCase {
        name: "Wordmark"
        when: windowShown

        function test_narrow_space_keeps_emblem_and_wraps_name() {
            const mark = createTemporaryObject(wordmarkComponent, root)
            const natural = mark.implicitWidth
            mark.width = mark.emblemWidth + 40
            verify(mark.width < natural)
            verify(mark.implicitHeight > 39, "the name wraps onto more lines")
        }
    }
}
