/*
 * Checks the per-user configuration store on a fresh temporary folder. The tests save, replace,
 * load, list and remove configurations by user id and name, and they check the file layout and
 * permissions the store leaves. They also cover how it treats damaged files and the per-user
 * limit. SetUp creates a unique folder with mkdtemp, and TearDown deletes it recursively.
 */
#include "platform/netext/service/configuration_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace kelvo::netext;

class ConfigurationStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kvnetext-store-XXXXXX";
        root_ = ::mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::filesystem::path root_;
};

TEST_F(ConfigurationStoreTest, SavesPerUserAndReplacesWholeFiles)
{
    ConfigurationStore store(root_ / "configurations");
    // A name with parent references and separators must still be stored inside the user's own
    // folder, as the layout check below confirms.
    TunnelConfiguration first{"../../etc/passwd", {{"payload", Bytes{1, 2, 3}}}, "Burrowgate"};
    TunnelConfiguration second{"home", {{"payload", Bytes{4}}}, "Burrowgate"};
    ASSERT_EQ(ConfigurationStore::SaveResult::Saved, store.save(1000, first));
    ASSERT_EQ(ConfigurationStore::SaveResult::Saved, store.save(1000, second));
    // Saving the same name again replaces the stored configuration, so load returns the latest
    // payload.
    second.providerConfiguration["payload"] = Bytes{5, 6};
    ASSERT_EQ(ConfigurationStore::SaveResult::Saved, store.save(1000, second));

    EXPECT_EQ(store.load(1000, "home"), second);
    EXPECT_EQ(store.load(1000, "../../etc/passwd"), first);
    EXPECT_EQ(store.list(1000).size(), 2u);
    // Configurations are kept per user: user 1001 sees none of user 1000's.
    EXPECT_TRUE(store.list(1001).empty());
    EXPECT_FALSE(store.load(1001, "home"));

    // Every file stays inside the user's folder, private, with no temporary left.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
        EXPECT_EQ(entry.path().extension() == ".tmp", false);
        if (entry.is_regular_file()) {
            EXPECT_EQ(entry.path().parent_path(), root_ / "configurations" / "1000");
            struct stat info{};
            ::stat(entry.path().c_str(), &info);
            // No permission bit for group or others may be set on any stored file.
            EXPECT_EQ(info.st_mode & 077, 0u);
        }
    }

    EXPECT_TRUE(store.remove(1000, "home"));
    // remove reports whether something was removed, so a second remove of the same name returns
    // false.
    EXPECT_FALSE(store.remove(1000, "home"));
    EXPECT_FALSE(store.load(1000, "home"));
}

TEST_F(ConfigurationStoreTest, IgnoresDamagedFilesAndCapsTheCount)
{
    ConfigurationStore store(root_);
    ASSERT_EQ(ConfigurationStore::SaveResult::Saved, store.save(7, {"ok", {}, "Burrowgate"}));
    // A truncated JSON file placed in the user's folder is skipped by list rather than making it
    // fail.
    std::ofstream(root_ / "7" / "6261642e.json") << "{ half written";
    EXPECT_EQ(store.list(7).size(), 1u);

    // Starting from one saved configuration, kMaxConfigurationsPerUser - 1 more saves reach the
    // limit. A new name after that is refused with TooMany.
    for (std::size_t i = 1; i < ConfigurationStore::kMaxConfigurationsPerUser; ++i)
        ASSERT_EQ(ConfigurationStore::SaveResult::Saved, store.save(7, {"n" + std::to_string(i), {}, "Burrowgate"}));
    EXPECT_EQ(store.save(7, {"one-too-many", {}, "Burrowgate"}), ConfigurationStore::SaveResult::TooMany);
    EXPECT_EQ(ConfigurationStore::SaveResult::Saved, store.save(7, {"ok", {{"k", std::string("v")}}, "Burrowgate"})); // replacing still works
}
