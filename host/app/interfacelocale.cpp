/*
 * Sets one fixed locale as Qt's default and as the QML engine's UI language.
 */
#include "interfacelocale.h"

#include <QLocale>
#include <QQmlEngine>

void declareInterfaceLocale(QQmlEngine *engine)
{
    const QLocale interfaceLocale(QLocale::English, QLocale::UnitedStates);
    QLocale::setDefault(interfaceLocale);
    engine->setUiLanguage(interfaceLocale.name());
}
