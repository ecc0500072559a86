#include "app/interfaceregistration.h"
#include "app/licenses/productlicenses.h"

#include <QQmlEngine>
#include <QtQuickTest>

// Gives every test engine the interface's module, icons, style and the
// product's licence list.
class InterfaceTestSetup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        kelvo::registerInterface(engine);
        kelvo::registerProductLicenses();
    }
};

QUICK_TEST_MAIN_WITH_SETUP(kelvo_interface, InterfaceTestSetup)

#include "qmltestmain.moc"
