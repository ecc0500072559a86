/*
 * Drives the legal page's content. Setting a document name starts a load: the page is marked
 * Loading, and on the next event-loop turn the asset text is read and rendered into paragraph
 * maps. Each load takes a new request number, and finish() ignores every request but the latest,
 * so after quick document changes only the last one is shown. The title and asset path are derived
 * from the name on each read and are empty for an unknown name.
 */
#include "legalcontent.h"

#include "features/settings/legal/legalrenderer.h"
#include "interface/core/models/enumerations.h"
#include "interface/core/models/legal_document.h"
#include "shared/assets/assetbundle.h"

#include <QTimer>
#include <QVariantMap>

namespace kelvo {

namespace {

// Only the exact names "privacy" and "terms" match.
std::optional<ui::LegalDocument> findDocument(const QString &name)
{
    return ui::fromTextName<ui::LegalDocument>(name);
}

QString styleName(LegalParagraph::Style style)
{
    switch (style) {
    case LegalParagraph::Style::Headline:
        return QStringLiteral("headline");
    case LegalParagraph::Style::Title:
        return QStringLiteral("title");
    case LegalParagraph::Style::Body:
        break;
    }
    // Body, and any value outside the enumeration, both end here as "body".
    return QStringLiteral("body");
}

} // namespace

LegalContent::LegalContent(QObject *parent)
    : QObject(parent)
{
}

void LegalContent::setDocument(const QString &document)
{
    // An unchanged name neither notifies nor reloads; load() reads the same document again.
    if (document == m_document)
        return;
    m_document = document;
    emit documentChanged();
    load();
}

QString LegalContent::title() const
{
    const auto document = findDocument(m_document);
    return document ? ui::legalDocumentTitle(*document) : QString();
}

QString LegalContent::assetPath() const
{
    const auto document = findDocument(m_document);
    return document ? ui::legalDocumentAssetPath(*document) : QString();
}

void LegalContent::load()
{
    const int request = ++m_request;
    m_status = Loading;
    m_paragraphs.clear();
    emit contentChanged();
    // Read on the next turn of the event loop so the page shows its progress
    // state first, as it would for any asynchronous asset read.
    QTimer::singleShot(0, this, [this, request] { finish(request); });
}

void LegalContent::finish(int request)
{
    if (request != m_request)
        return;
    const auto text = AssetBundle::loadText(assetPath());
    // On failure the paragraphs stay as load() left them, empty.
    if (!text) {
        m_status = Failed;
        emit contentChanged();
        return;
    }
    QVariantList paragraphs;
    for (const auto &paragraph : renderLegalText(*text)) {
        paragraphs.append(QVariantMap{{QStringLiteral("text"), paragraph.text},
                                      {QStringLiteral("style"), styleName(paragraph.style)}});
    }
    m_paragraphs = paragraphs;
    m_status = Ready;
    emit contentChanged();
}

} // namespace kelvo
