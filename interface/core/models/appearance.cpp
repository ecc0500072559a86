/*
 * Maps each AppAppearance value to a short label and a one-sentence description of its look; both
 * switches name every value of the enumeration.
 */
#include "interface/core/models/appearance.h"

namespace kelvo::ui {

QString appearanceLabel(AppAppearance appearance) {
    switch (appearance) {
    case AppAppearance::system:
        return QStringLiteral("Use device setting");
    case AppAppearance::light:
        return QStringLiteral("Light");
    case AppAppearance::dark:
        return QStringLiteral("Dark");
    }
    // Reached only for a value no case names, such as an integer cast to the enumeration; it gives
    // an empty text.
    return {};
}

QString appearanceDescription(AppAppearance appearance) {
    switch (appearance) {
    case AppAppearance::system:
        return QStringLiteral("Follow the light or dark theme on your device.");
    case AppAppearance::light:
        return QStringLiteral("Light backgrounds with dark text.");
    case AppAppearance::dark:
        return QStringLiteral("Dark backgrounds with light text.");
    }
    return {};
}

} // namespace kelvo::ui
