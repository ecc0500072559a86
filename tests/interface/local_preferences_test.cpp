/*
 * Runs LocalPreferences against the real preferences plugin, reached through both ends of a
 * MessengerLink. The plugin writes a JSON settings file in a temporary directory made fresh for
 * each test. Helpers seed that file directly through QSettings, bypassing LocalPreferences, and
 * wait on each future the preferences return. The tests cover the defaults of all six keys, a
 * round trip, a clear that spares other keys, and a stored value of the wrong type.
 */
#include "interface/core/security/preferences.h"
#include "platform/channels/messenger_link.h"
#include "platform/preferences/json_settings_format.h"
#include "platform/preferences/platform_preferences_store.h"
#include "platform/preferences/preferences_plugin.h"

#include "qt_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvo::channels;
using namespace kelvo::preferences;
using namespace kelvo::ui;
using kelvo::testing::failureOf;
using kelvo::testing::waitFor;

namespace {

// LocalPreferences over the real plugin and a settings file of its own.
class LocalPreferencesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Checked first because path(), and so the plugin's file, lives in this directory.
        ASSERT_TRUE(dir.isValid());
        registry.registerPlugin("preferences", [this](PluginRegistrar* r) { PreferencesPlugin::registerWith(r, path()); });
        preferences = std::make_unique<LocalPreferences>(PlatformPreferencesStore::create(link.interfaceSide()));
    }

    QString path() const { return dir.filePath("preferences.json"); }
    // The temporary QSettings writes to the file when it is destroyed at the end of the statement,
    // so the value is on disk before the next call.
    void seed(const QString& key, const QVariant& value) { QSettings(path(), jsonSettingsFormat()).setValue(key, value); }

    PreferenceValues load() {
        QFuture<PreferenceValues> future = preferences->load();
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
        // void.
        EXPECT_TRUE(waitFor(future));
        return future.result();
    }
    void run(QFuture<void> future) {
        ASSERT_TRUE(waitFor(future));
        EXPECT_EQ(failureOf(future), "");
    }

    // The two flags default to false; the four other keys load as invalid QVariants rather than as
    // empty text.
    static PreferenceValues empty() {
        return {{"persona", QVariant()},   {"endpoint", QVariant()},           {"reminders", false},
                {"disclosure", false},     {"disclosure_version", QVariant()}, {"appearance", QVariant()}};
    }

    QTemporaryDir dir;
    MessengerLink link;
    PluginRegistry registry{link.hostSide()};
    std::unique_ptr<LocalPreferences> preferences;
};

} // namespace

TEST_F(LocalPreferencesTest, AnEmptyStoreLoadsAllSixKeysWithDefaults) {
    const PreferenceValues values = load();
    EXPECT_EQ(values, empty());
    EXPECT_FALSE(values.value("persona").isValid());
}

TEST_F(LocalPreferencesTest, SavedTextsAndStoredFlagsRoundTrip) {
    run(preferences->save("appearance", "dark"));
    run(preferences->save("persona", "gaming"));
    // The flags and disclosure_version are written straight to the file, while the texts go
    // through save.
    seed("reminders", true);
    seed("disclosure_version", "2");
    PreferenceValues expected = empty();
    expected["appearance"] = "dark";
    expected["persona"] = "gaming";
    expected["reminders"] = true;
    expected["disclosure_version"] = "2";
    EXPECT_EQ(load(), expected);
}

TEST_F(LocalPreferencesTest, ClearRemovesTheSixKeysAndKeepsForeignOnes) {
    for (const QString& key : LocalPreferences::keys())
        seed(key, key == "reminders" || key == "disclosure" ? QVariant(true) : QVariant("x"));
    seed("kelvovpn.keychainInitialized.v1", true);
    run(preferences->clear());
    EXPECT_EQ(load(), empty());
    // Only the foreign key remains in the file afterwards.
    EXPECT_EQ(QSettings(path(), jsonSettingsFormat()).allKeys(), QStringList{"kelvovpn.keychainInitialized.v1"});
}

TEST_F(LocalPreferencesTest, AValueOfTheWrongFormFailsTheWholeLoad) {
    seed("persona", "privacy");
    // persona holds valid text, yet the boolean under endpoint fails the whole load instead of
    // dropping just that key.
    seed("endpoint", true);
    QFuture<PreferenceValues> future = preferences->load();
    ASSERT_TRUE(waitFor(future));
    EXPECT_EQ(failureOf(future), "wrong_type: The value stored under \"endpoint\" is not a text.");
}
