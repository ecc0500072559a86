#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kelvo {

// Values that belong to a deployment of the service rather than to the code.
class Deployment : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString supportEmail READ supportEmail CONSTANT)

public:
    explicit Deployment(QObject *parent = nullptr);

    // Shown by the "Support" row of Settings and on the Shield page.
    static QString supportEmail();
};

} // namespace kelvo
