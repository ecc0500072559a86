#pragma once

#include <QList>
#include <QString>

namespace kelvo {

// One paragraph of a legal document as the legal page sets it.
struct LegalParagraph
{
    enum class Style { Headline, Title, Body };

    QString text;
    Style style = Style::Body;

    friend bool operator==(const LegalParagraph &, const LegalParagraph &) = default;
};

// Turns a legal document's text into paragraphs. Paragraphs are separated by
// blank lines (CRLF or LF). A paragraph that starts with "#" is a heading:
// "# " sets it as a headline and "## " as a title, and that marker is
// removed; any deeper marker stays in the text, still set as a title.
// Everything else is body text, shown as typed. An empty text gives one
// empty body paragraph.
QList<LegalParagraph> renderLegalText(const QString &source);

} // namespace kelvo
