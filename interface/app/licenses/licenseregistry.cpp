/*
 * Keeps the process-wide list of licence sources and splits licence texts into reflowable
 * paragraphs; entries calls every source in the order it was added, and an entry's text is read
 * from the asset bundle only when text or paragraphs is called.
 */
#include "licenseregistry.h"

#include "shared/assets/assetbundle.h"

#include <QRegularExpression>

namespace kelvo {

namespace {

// A function-local static, so the list exists on first use whatever the order of static
// initialisation.
std::vector<LicenseRegistry::Source> &sources()
{
    static std::vector<LicenseRegistry::Source> registered;
    return registered;
}

} // namespace

std::optional<QString> LicenseEntry::text() const
{
    return AssetBundle::loadText(assetPath);
}

QStringList LicenseEntry::paragraphs() const
{
    const auto content = text();
    return content ? splitLicenseParagraphs(*content) : QStringList();
}

QStringList splitLicenseParagraphs(const QString &text)
{
    static const QRegularExpression blankLine(QStringLiteral("\\r?\\n[ \\t]*\\r?\\n"));
    static const QRegularExpression lineBreak(QStringLiteral("[ \\t]*\\r?\\n[ \\t]*"));
    QStringList paragraphs;
    // For example "a\n b\n\n c" splits at the blank line into "a\n b" and " c", which become "a b"
    // and "c".
    for (const QString &block : text.split(blankLine)) {
        QString joined = block.trimmed();
        joined.replace(lineBreak, QStringLiteral(" "));
        if (!joined.isEmpty())
            paragraphs.append(joined);
    }
    return paragraphs;
}

void LicenseRegistry::addSource(Source source)
{
    sources().push_back(std::move(source));
}

std::vector<LicenseEntry> LicenseRegistry::entries()
{
    std::vector<LicenseEntry> all;
    for (const auto &source : sources()) {
        auto produced = source();
        all.insert(all.end(), std::make_move_iterator(produced.begin()),
                   std::make_move_iterator(produced.end()));
    }
    return all;
}

void LicenseRegistry::clear()
{
    sources().clear();
}

} // namespace kelvo
