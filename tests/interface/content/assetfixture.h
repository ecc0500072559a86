#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryDir>

// Lets a QML test serve assets from a scratch folder: write or remove a
// file, then point the asset bundle at the folder or back at the resources.
class AssetFixture : public QObject
{
    Q_OBJECT

public:
    explicit AssetFixture(QObject *parent = nullptr);

    Q_INVOKABLE bool write(const QString &assetPath, const QString &text);
    Q_INVOKABLE bool remove(const QString &assetPath);
    Q_INVOKABLE void useScratchFolder();
    Q_INVOKABLE void useBundledAssets();

private:
    QTemporaryDir m_folder;
};
