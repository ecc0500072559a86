#pragma once

class QQmlEngine;

// Declares the interface's one locale, English (United States), as the
// process's default locale and as the engine's UI language, so numbers and
// dates never follow the machine's locale (LANG, LC_ALL).
void declareInterfaceLocale(QQmlEngine *engine);
