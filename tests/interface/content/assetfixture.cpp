/*
 * Backs the QML asset helper: files are written into and removed from a temporary folder that the
 * fixture owns, and the asset bundle's process-wide root is switched between that folder and the
 * resource root ":/".
 */
#include "assetfixture.h"

#include "shared/assets/assetbundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

AssetFixture::AssetFixture(QObject *parent)
    : QObject(parent)
{
}

bool AssetFixture::write(const QString &assetPath, const QString &text)
{
    const QString path = m_folder.filePath(assetPath);
    // mkpath creates every missing parent first, so nested paths such as "assets/licenses/x.txt"
    // can be written; Truncate drops any older content of the same file.
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text.toUtf8()) >= 0;
}

bool AssetFixture::remove(const QString &assetPath)
{
    return QFile::remove(m_folder.filePath(assetPath));
}

void AssetFixture::useScratchFolder()
{
    kelvo::AssetBundle::setRoot(m_folder.path());
}

void AssetFixture::useBundledAssets()
{
    kelvo::AssetBundle::setRoot(QStringLiteral(":/"));
}
