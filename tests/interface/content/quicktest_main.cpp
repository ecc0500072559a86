#include "assetfixture.h"

#include "app/interfaceregistration.h"
#include "app/licenses/productlicenses.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// Every QML test of this folder runs in an engine with the interface module,
// the product's licence list and a scratch asset folder ("assetFixture").
class Setup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        kelvo::registerInterface(engine);
        kelvo::registerProductLicenses();
        engine->rootContext()->setContextProperty(QStringLiteral("assetFixture"), &m_fixture);
    }

private:
    AssetFixture m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(interface_content, Setup)

#include "quicktest_main.moc"
