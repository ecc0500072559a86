/*
 * Splits a legal text into styled paragraphs at blank lines and strips one- or two-hash heading
 * markers.
 */
#include "legalrenderer.h"

#include <QRegularExpression>

namespace kelvo {

namespace {

const QRegularExpression &paragraphBreak()
{
    static const QRegularExpression pattern(QStringLiteral("\\r?\\n\\r?\\n"));
    return pattern;
}

const QRegularExpression &headingMarker()
{
    static const QRegularExpression pattern(QStringLiteral("^#{1,2} "));
    return pattern;
}

LegalParagraph renderParagraph(const QString &paragraph)
{
    // A heading is detected by its first character alone, so "#x" becomes a title with its text
    // unchanged.
    if (!paragraph.startsWith(u'#'))
        return {paragraph, LegalParagraph::Style::Body};
    const auto style = paragraph.startsWith(QLatin1String("# ")) ? LegalParagraph::Style::Headline
                                                                  : LegalParagraph::Style::Title;
    QString text = paragraph;
    const auto marker = headingMarker().match(text);
    if (marker.hasMatch())
        text.remove(0, marker.capturedLength());
    return {text, style};
}

} // namespace

QList<LegalParagraph> renderLegalText(const QString &source)
{
    QList<LegalParagraph> paragraphs;
    // Trimming first drops blank lines at both ends, so no empty paragraph appears there; an empty
    // source still splits into one empty string.
    for (const QString &paragraph : source.trimmed().split(paragraphBreak()))
        paragraphs.append(renderParagraph(paragraph));
    return paragraphs;
}

} // namespace kelvo
