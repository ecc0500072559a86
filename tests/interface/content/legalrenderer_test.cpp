/*
 * Table-driven checks of renderLegalText, which turns plain text into a list of styled paragraphs.
 * Each RenderCase pairs a source text with the paragraphs expected from it, and its name becomes
 * the test name. The PrintTo overload lets GoogleTest print paragraphs as style:"text" when a
 * comparison fails.
 */
#include "features/settings/legal/legalrenderer.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kelvo {

void PrintTo(const LegalParagraph &paragraph, std::ostream *out)
{
    // Indexed by the enum's integer value, so this assumes the Style enumerators are 0, 1 and 2 in
    // the order headline, title, body.
    static constexpr const char *kStyles[] = {"headline", "title", "body"};
    *out << kStyles[static_cast<int>(paragraph.style)] << ":\"" << paragraph.text.toStdString() << '"';
}

namespace {

using Style = LegalParagraph::Style;

struct RenderCase
{
    const char *name;
    const char *source;
    QList<LegalParagraph> expected;
};

class LegalRendererTest : public testing::TestWithParam<RenderCase>
{
};

TEST_P(LegalRendererTest, SetsParagraphsAndHeadings)
{
    EXPECT_EQ(renderLegalText(QString::fromUtf8(GetParam().source)), GetParam().expected);
}

// Traced rules: paragraphs split at a blank line written with \n or \r\n, and a heading runs on
// over following lines until that blank line. "###" and "#Tag" become titles with the marker kept.
// Three line breaks leave a newline at the start of the next paragraph, so its "# " is no longer
// at the start and it stays body text. Empty or blank input still yields one empty body paragraph.
INSTANTIATE_TEST_SUITE_P(
    Documents, LegalRendererTest,
    testing::Values(
        RenderCase{"OneNumberSignIsHeadline", "# Privacy\n\nBody text.",
                   {{"Privacy", Style::Headline}, {"Body text.", Style::Body}}},
        RenderCase{"TwoNumberSignsAreTitle", "## What we keep", {{"What we keep", Style::Title}}},
        RenderCase{"ThreeNumberSignsKeepMarkerAsTitle", "### Detail", {{"### Detail", Style::Title}}},
        RenderCase{"NumberSignWithoutSpaceIsTitleAsTyped", "#Tag", {{"#Tag", Style::Title}}},
        RenderCase{"HeadingRunsOnOverLines", "# First line\nsecond line",
                   {{"First line\nsecond line", Style::Headline}}},
        RenderCase{"WindowsLineEndsSeparate", "# A\r\n\r\nb\r\nc\r\n\r\nd",
                   {{"A", Style::Headline}, {"b\r\nc", Style::Body}, {"d", Style::Body}}},
        RenderCase{"MixedLineEndsSeparate", "a\r\n\nb\n\r\nc",
                   {{"a", Style::Body}, {"b", Style::Body}, {"c", Style::Body}}},
        RenderCase{"ThreeLineBreaksHideTheHeading", "Intro\n\n\n# Not a heading",
                   {{"Intro", Style::Body}, {"\n# Not a heading", Style::Body}}},
        RenderCase{"OuterWhiteSpaceIsTrimmed", "\n\n  # Terms  \n\n", {{"Terms", Style::Headline}}},
        RenderCase{"EmptyDocumentIsOneEmptyBodyParagraph", "", {{"", Style::Body}}},
        RenderCase{"BlankDocumentIsOneEmptyBodyParagraph", " \r\n\t\n ", {{"", Style::Body}}},
        RenderCase{"MarkdownShowsAsTyped", "- *item* [link](x)", {{"- *item* [link](x)", Style::Body}}}),
    [](const testing::TestParamInfo<RenderCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace kelvo
