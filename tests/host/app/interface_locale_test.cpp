/*
 * Checks that after declareInterfaceLocale both the default QLocale and the QML engine format as
 * en_US on a machine set to German. The first assertion requires that German locale from the
 * environment. The table then evaluates JavaScript in the engine and compares each result as text.
 */
#include "interfacelocale.h"

#include <QDate>
#include <QLocale>
#include <QQmlEngine>

#include <gtest/gtest.h>

namespace {

// ctest runs this with LANG and LC_ALL set to de_DE.UTF-8.
TEST(InterfaceLocale, FormatsAsEnglishUnitedStatesWhateverTheMachineLocale)
{
    ASSERT_EQ(QLocale::system().name().toStdString(), "de_DE") << "the test needs a German machine locale";

    QQmlEngine engine;
    declareInterfaceLocale(&engine);

    EXPECT_EQ(QLocale().name().toStdString(), "en_US");
    EXPECT_EQ(QLocale().toString(1234.5).toStdString(), "1,234.5");
    EXPECT_EQ(engine.uiLanguage().toStdString(), "en_US");

    struct Case {
        const char *expression;
        const char *expected;
    };
    const Case cases[] = {
        {"Qt.locale().name", "en_US"},
        {"Qt.uiLanguage", "en_US"},
        {"Number(1234.5).toLocaleString()", "1,234.5"},
        {"Number(1234.5).toLocaleString(Qt.locale(), 'f', 1)", "1,234.5"},
        {"new Date(2026, 0, 2).toLocaleDateString(Qt.locale(), 1 /* short */)", "1/2/26"},
        {"Qt.locale().dayName(1)", "Monday"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expression);
        const QJSValue value = engine.evaluate(QString::fromLatin1(c.expression));
        // A failed evaluation would otherwise be compared as its error message, so asserting first
        // reports that message and stops the loop.
        ASSERT_FALSE(value.isError()) << value.toString().toStdString();
        EXPECT_EQ(value.toString().toStdString(), c.expected);
    }
}

} // namespace
