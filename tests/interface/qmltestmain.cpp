#include "app/interfaceregistration.h"

#include <QQmlEngine>
#include <QtQuickTest>

// Gives every test engine the interface's module, icons and style.
class InterfaceTestSetup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine) { kelvo::registerInterface(engine); }
};

QUICK_TEST_MAIN_WITH_SETUP(kelvo_interface, InterfaceTestSetup)

#include "qmltestmain.moc"
