#include "legalcontent.h"

#include "features/settings/legal/legalrenderer.h"
#include "shared/assets/assetbundle.h"

#include <QTimer>
#include <QVariantMap>

#include <array>

namespace kelvo {

namespace {

struct LegalDocumentInfo
{
    const char *name;
    const char *title;
    const char *assetPath;
};

constexpr std::array kDocuments{
    LegalDocumentInfo{"privacy", "Privacy Policy", "assets/legal/privacy_policy.md"},
    LegalDocumentInfo{"terms", "Terms of Use", "assets/legal/terms_of_use.md"},
};

const LegalDocumentInfo *findDocument(const QString &name)
{
    for (const auto &info : kDocuments) {
        if (name == QLatin1String(info.name))
            return &info;
    }
    return nullptr;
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
    return QStringLiteral("body");
}

} // namespace

LegalContent::LegalContent(QObject *parent)
    : QObject(parent)
{
}

void LegalContent::setDocument(const QString &document)
{
    if (document == m_document)
        return;
    m_document = document;
    emit documentChanged();
    load();
}

QString LegalContent::title() const
{
    const auto *info = findDocument(m_document);
    return info ? QString::fromLatin1(info->title) : QString();
}

QString LegalContent::assetPath() const
{
    const auto *info = findDocument(m_document);
    return info ? QString::fromLatin1(info->assetPath) : QString();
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
