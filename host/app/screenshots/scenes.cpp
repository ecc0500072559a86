/*
 * Lists the screens rendered for screenshots, each as a name plus the JavaScript steps that bring
 * the window there. The list is built once, on the first call, and returned by reference. Every
 * scene but the first begins with the same onboarding step before it navigates.
 */
#include "scenes.h"

namespace {
// The shared first step of every scene but "onboarding": it completes onboarding through the
// controller, so the later steps start from the main screens.
const QString kOnboarded = QStringLiteral("controller.startCompleteOnboarding(3)");

// Keyboard focus on a control, with the focus mark shown as after a key.
QString keyboardFocus(const char *objectName)
{
    // Builds a step that turns the keyboard focus mark on and then focuses the named item with a
    // Tab reason; for "licenses" the step ends with
    // find('licenses').forceActiveFocus(Qt.TabFocusReason).
    return QStringLiteral("FocusVisibility.keyboard = true; find('%1').forceActiveFocus(Qt.TabFocusReason)")
        .arg(QLatin1String(objectName));
}
} // namespace

const std::vector<Scene> &allScenes()
{
    // Each step acts on the window state the earlier steps left, so a scene repeats every
    // navigation click it needs, such as "nav-locations" before "filter-Gaming".
    static const std::vector<Scene> scenes = {
        { "onboarding", {} },
        { "home", { kOnboarded } },
        { "home-preview-error", { kOnboarded, "click('connect-button')" } },
        { "home-busy", { kOnboarded, "status('connecting', '')" } },
        { "locations-all", { kOnboarded, "click('nav-locations')" } },
        { "locations-filtered", { kOnboarded, "click('nav-locations')", "click('filter-Gaming')" } },
        { "locations-searched", { kOnboarded, "click('nav-locations')", "type('search', 'united')" } },
        { "locations-empty", { kOnboarded, "click('nav-locations')", "type('search', 'atlantis')" } },
        { "settings", { kOnboarded, "click('nav-settings')" } },
        { "appearance-chooser", { kOnboarded, "click('nav-settings')", "click('appearance')" } },
        { "deletion-confirmation", { kOnboarded, "click('nav-settings')", "click('delete-data')" } },
        { "deletion-overlay", { kOnboarded, "click('nav-settings')", "find('deletion-overlay').deleting = true" } },
        { "shield-preview", { kOnboarded, "click('home-shield')" } },
        { "shield-live", { kOnboarded, "SettingsPages.openShieldDetails(false)" } },
        { "privacy", { kOnboarded, "SettingsPages.openPrivacy()" } },
        { "legal-terms", { kOnboarded, "SettingsPages.openLegalDocument('terms')" } },
        { "licenses", { kOnboarded, "SettingsPages.openLicenses()" } },
        { "keyboard-home", { kOnboarded, keyboardFocus("change-location") } },
        { "keyboard-locations", { kOnboarded, "click('nav-locations')", keyboardFocus("vpn-streaming-nl") } },
        { "keyboard-settings", { kOnboarded, "click('nav-settings')", keyboardFocus("licenses") } },
        { "keyboard-dialog", { kOnboarded, "click('nav-settings')", "click('delete-data')",
                               keyboardFocus("delete-confirm") } },
    };
    return scenes;
}
