#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kelvo {

// The licence registry as the licence page reads it.
class LicenseList : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit LicenseList(QObject *parent = nullptr);

    // One {packages} map per entry, packages joined for display.
    Q_INVOKABLE QVariantList entries() const;
    // The paragraphs of entry `index`; empty when its text cannot be read.
    Q_INVOKABLE QStringList paragraphs(int index) const;
};

} // namespace kelvo
