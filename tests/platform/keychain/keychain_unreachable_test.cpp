// Runs with the session bus address pointing at nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/keychain/keychain.h"

namespace kelvo::keychain {
namespace {

ItemQuery item() {
  ItemQuery query;
  query.itemClass = ItemClass::genericPassword;
  query.service = "com.example.kelvo.test";
  query.account = "unreachable";
  return query;
}

TEST(KeychainUnreachableTest, EveryCallFailsAndNothingIsWrittenElsewhere) {
  // A scratch home: were any call to fall back to a file, it would land here.
  auto home = std::filesystem::temp_directory_path() / ("kelvo-keychain-home-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);

  auto& keychain = Keychain::system();
  ItemQuery withData = item();
  withData.valueData = SecretBytes::fromText("secret");
  EXPECT_EQ(keychain.add(std::move(withData)), errSecNotAvailable);
  ItemQuery read = item();
  read.returnData = true;
  std::vector<KeychainItem> found;
  EXPECT_EQ(keychain.copyMatching(read, &found), errSecNotAvailable);
  ItemQuery change;
  change.valueData = SecretBytes::fromText("other");
  EXPECT_EQ(keychain.update(item(), change), errSecNotAvailable);
  EXPECT_EQ(keychain.remove(item()), errSecNotAvailable);

  EXPECT_TRUE(std::filesystem::is_empty(home));
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace kelvo::keychain
