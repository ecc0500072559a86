#include "scenes.h"

namespace {
const QString kOnboarded = QStringLiteral("controller.startCompleteOnboarding(3)");
} // namespace

const std::vector<Scene> &allScenes()
{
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
    };
    return scenes;
}
