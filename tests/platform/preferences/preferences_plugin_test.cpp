/*
 * Tests the preferences plugin end to end over a MessengerLink. The plugin is registered on the
 * host side with a JSON settings file in a temporary directory, and a PlatformPreferencesStore on
 * the interface side talks to it through futures. The plugin must be registered before the store
 * is created, since creation throws when nothing is registered. Tests also read and write the file
 * directly with QSettings in the same JSON format to check what reaches disk, and one sends raw
 * channel calls to hit argument checks that the typed store cannot trigger.
 */
#include "platform/channels/messenger_link.h"
#include "platform/preferences/json_settings_format.h"
#include "platform/preferences/platform_preferences_store.h"
#include "platform/preferences/preferences_plugin.h"
#include "platform/preferences/preferences_protocol.h"

#include "qt_test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvo::channels;
using namespace kelvo::preferences;
using kelvo::testing::failureOf;
using kelvo::testing::waitFor;

namespace {

class PreferencesPluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        registry.registerPlugin(protocol::kPluginName,
                                [this](PluginRegistrar* r) { PreferencesPlugin::registerWith(r, path()); });
        // The store is created only after the plugin's registration above.
        store = PlatformPreferencesStore::create(link.interfaceSide());
    }

    QString path() const { return dir.filePath("preferences.json"); }

    // Writes straight into the settings file, bypassing the plugin.
    void seed(const QString& key, const QVariant& value) {
        // Uses the same JSON format as the plugin, so the plugin reads what is seeded here.
        QSettings direct(path(), jsonSettingsFormat());
        direct.setValue(key, value);
    }

    // Waits on a future and returns its result. EXPECT is used rather than ASSERT because gtest's
    // ASSERT macros only work in functions returning void.
    template <typename T>
    T await(QFuture<T> future) {
        EXPECT_TRUE(waitFor(future));
        if constexpr (!std::is_void_v<T>)
            return future.result();
        else
            future.waitForFinished();
    }

    QTemporaryDir dir;
    MessengerLink link;
    // Declared after link because its initialiser uses link.hostSide(), and members are built in
    // declaration order.
    PluginRegistry registry{link.hostSide()};
    std::shared_ptr<PlatformPreferencesStore> store;
};

} // namespace

TEST_F(PreferencesPluginTest, TextAndFlagsReadBackAndSurviveOnDisk) {
    // An absent key reads as nullopt, not as a failure.
    EXPECT_EQ(await(store->getString("endpoint")), std::nullopt);
    EXPECT_EQ(await(store->getBool("reminders")), std::nullopt);

    await(store->setString("endpoint", "vpn-gaming-sg"));
    await(store->setString("empty", ""));
    // The flag is written straight into the file and then read back through the store.
    seed("reminders", true);
    EXPECT_EQ(await(store->getString("endpoint")), std::optional<QString>("vpn-gaming-sg"));
    // An empty text is stored and read back as empty, distinct from an absent key.
    EXPECT_EQ(await(store->getString("empty")), std::optional<QString>(""));
    EXPECT_EQ(await(store->getBool("reminders")), std::optional<bool>(true));

    // A separate QSettings on the same path sees the value, so setString reached disk.
    QSettings reopened(path(), jsonSettingsFormat());
    EXPECT_EQ(reopened.value("endpoint"), QVariant("vpn-gaming-sg"));
}

TEST_F(PreferencesPluginTest, AReadOfTheWrongFormFails) {
    seed("endpoint", true);
    seed("disclosure", "true");
    seed("persona", qint64(3));
    // A flag read as text, the text true read as a flag, and an integer read as text all fail, so
    // stored values are never converted.
    const auto endpoint = store->getString("endpoint");
    const auto disclosure = store->getBool("disclosure");
    const auto persona = store->getString("persona");
    ASSERT_TRUE(waitFor(endpoint) && waitFor(disclosure) && waitFor(persona));
    EXPECT_EQ(failureOf(endpoint), "wrong_type: The value stored under \"endpoint\" is not a text.");
    EXPECT_EQ(failureOf(disclosure), "wrong_type: The value stored under \"disclosure\" is not a flag.");
    EXPECT_NE(failureOf(persona).find("wrong_type"), std::string::npos);
}

TEST_F(PreferencesPluginTest, RemoveKeysRemovesOnlyTheListedKeys) {
    for (const char* key : {"persona", "endpoint", "foreign"})
        await(store->setString(key, "x"));
    // Keys never stored and an empty key in the list are tolerated; the call still succeeds.
    await(store->removeKeys({"persona", "endpoint", "never-stored", ""}));
    EXPECT_EQ(await(store->getString("persona")), std::nullopt);
    EXPECT_EQ(await(store->getString("endpoint")), std::nullopt);
    EXPECT_EQ(await(store->getString("foreign")), std::optional<QString>("x"));
    // The file must be left holding only the key that wasn't listed.
    EXPECT_EQ(QSettings(path(), jsonSettingsFormat()).allKeys(), QStringList{"foreign"});
}

TEST_F(PreferencesPluginTest, MalformedRequestsAreRefused) {
    // A raw channel on the same link sends arguments that the typed store would never build.
    const MethodChannel raw(link.interfaceSide(), protocol::kChannel);
    // Each case names the error code its failure must start with; a null code marks the unknown
    // method.
    const struct {
        const char* method;
        QVariant arguments;
        const char* code;
    } cases[] = {
        {protocol::kGetString, QVariant(), protocol::kBadArguments},
        {protocol::kGetBool, QVariantMap{{"key", qint64(1)}}, protocol::kBadArguments},
        {protocol::kSetString, QVariantMap{{"key", "k"}, {"value", true}}, protocol::kBadArguments},
        {protocol::kSetString, QVariantMap{{"key", ""}, {"value", "v"}}, protocol::kBadArguments},
        {protocol::kRemoveKeys, QVariantMap{{"keys", QVariantList{"a", qint64(2)}}}, protocol::kBadArguments},
        {"dropEverything", QVariant(), nullptr},
    };
    for (const auto& c : cases) {
        QFuture<QVariant> reply = raw.call(c.method, c.arguments);
        ASSERT_TRUE(waitFor(reply));
        const std::string failure = failureOf(reply);
        // rfind with position 0 tests for a prefix, so the code must open the failure text.
        if (c.code)
            EXPECT_EQ(failure.rfind(c.code, 0), 0u) << c.method << ": " << failure;
        else
            EXPECT_NE(failure.find("No implementation found"), std::string::npos) << failure;
    }
}

TEST(PreferencesStoreCreation, FailsClearlyWhenNoPluginWasRegistered) {
    MessengerLink link;
    try {
        // Nothing is registered on this link, so create must throw MissingPluginError naming the
        // preferences channel.
        PlatformPreferencesStore::create(link.interfaceSide());
        FAIL() << "expected MissingPluginError";
    } catch (const MissingPluginError& e) {
        EXPECT_EQ(e.channel(), protocol::kChannel);
        EXPECT_NE(std::string(e.what()).find("No plugin is registered for channel kelvo.platform/preferences"),
                  std::string::npos);
    }
}

TEST(PreferencesStorage, AnUnreadableFileIsNeitherUsedNorOverwritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.json");
    // The file is filled with text that isn't valid JSON before the plugin is registered.
    const QByteArray garbage = "{ this is not json";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    MessengerLink link;
    PluginRegistry registry(link.hostSide());
    registry.registerPlugin(protocol::kPluginName, [&](PluginRegistrar* r) { PreferencesPlugin::registerWith(r, path); });
    auto store = PlatformPreferencesStore::create(link.interfaceSide());

    auto read = store->getString("persona");
    auto write = store->setString("persona", "gaming");
    ASSERT_TRUE(waitFor(read) && waitFor(write));
    // Both the read and the write fail with storage_unavailable.
    EXPECT_EQ(failureOf(read).rfind("storage_unavailable", 0), 0u) << failureOf(read);
    EXPECT_EQ(failureOf(write).rfind("storage_unavailable", 0), 0u) << failureOf(write);

    // The file still holds the original garbage, so the failed write did not replace it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
}
