/*
 * Reads bundled text files from a settable root, by default the Qt resource root. loadText refuses
 * unsafe paths, joins the rest to the root with exactly one slash, and refuses files over 4 MiB.
 * It then decodes the bytes as strict UTF-8 and yields nothing on any failure. root and setRoot
 * share one function-local static string.
 */
#include "assetbundle.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace kelvo {

namespace {

constexpr auto kResourceRoot = ":/";
// Legal documents and licence texts are tens of kilobytes; anything far
// larger is not one of ours.
constexpr qint64 kMaxTextBytes = 4 * 1024 * 1024;

QString &currentRoot()
{
    static QString root = QString::fromLatin1(kResourceRoot);
    return root;
}

bool staysInsideBundle(const QString &assetPath)
{
    if (assetPath.isEmpty() || QDir::isAbsolutePath(assetPath) || assetPath.startsWith(u'/'))
        return false;
    const auto segments = assetPath.split(u'/');
    // An empty segment comes from a doubled or trailing slash: "legal//terms.txt" splits into
    // "legal", "", "terms.txt" and is refused.
    return !segments.contains(QStringLiteral("..")) && !segments.contains(QString());
}

} // namespace

std::optional<QString> AssetBundle::loadText(const QString &assetPath)
{
    if (!staysInsideBundle(assetPath))
        return std::nullopt;
    QString base = root();
    if (!base.endsWith(u'/'))
        base += u'/';
    QFile file(base + assetPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTextBytes)
        return std::nullopt;
    // Reads one byte past the cap, so a file that grew after the size check is still caught below.
    const QByteArray bytes = file.read(kMaxTextBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxTextBytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString AssetBundle::root()
{
    return currentRoot();
}

void AssetBundle::setRoot(const QString &root)
{
    currentRoot() = root;
}

} // namespace kelvo
