/*
 * Tests Keychain over an in-memory backend with a given list of access groups. Helpers build
 * generic-password queries for service "svc", and dataOf reads back the data of the first match.
 * The tests check the status codes returned for add, update, remove and copyMatching across an
 * item's lifecycle. They also cover access-group rules: the default group, one item per group,
 * lookups across every group, and groups the program does not belong to. Finally they check which
 * malformed queries are refused with errSecParam.
 */
#include "platform/keychain/keychain.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/keychain/memory_keychain_backend.h"

namespace kelvo::keychain {
namespace {

constexpr const char* kDefaultGroup = "com.example.default";
constexpr const char* kSharedGroup = "com.example.shared";

// Leaving group empty means the query names no access group, which add and read treat differently;
// see the AccessGroups test.
ItemQuery item(const char* account, std::optional<std::string> group = std::nullopt) {
  ItemQuery query;
  query.itemClass = ItemClass::genericPassword;
  query.service = "svc";
  query.account = account;
  query.accessGroup = std::move(group);
  return query;
}

// Takes the query by value, so withData({}, "x") builds an update query holding only new data.
ItemQuery withData(ItemQuery query, std::string_view data) {
  query.valueData = SecretBytes::fromText(data);
  return query;
}

OSStatus dataOf(Keychain& keychain, ItemQuery query, std::string* data) {
  // Turns on data return in dataOf's own copy of the query; on success only the first match is
  // read.
  query.returnData = true;
  std::vector<KeychainItem> found;
  const auto status = keychain.copyMatching(query, &found);
  if (status == errSecSuccess) {
    *data = std::string(found.at(0).data->view());
  }
  return status;
}

TEST(KeychainTest, ItemLifecycleStatuses) {
  // A single access group, which the tests treat as the default for items added without a group.
  Keychain keychain(std::make_shared<MemoryKeychainBackend>(), {kDefaultGroup});
  std::string data;
  EXPECT_EQ(dataOf(keychain, item("a"), &data), errSecItemNotFound);
  // Update and remove report errSecItemNotFound for a missing item, the same as a read does.
  EXPECT_EQ(keychain.update(item("a"), withData({}, "x")), errSecItemNotFound);
  EXPECT_EQ(keychain.remove(item("a")), errSecItemNotFound);

  // The explicit length 2 keeps the NUL byte, which a plain C-string constructor would stop at, so
  // binary data is tested.
  EXPECT_EQ(keychain.add(withData(item("a"), std::string("\0\xff", 2))), errSecSuccess);
  // A second add for the same item fails and leaves the stored data unchanged: the read below
  // still returns the first bytes.
  EXPECT_EQ(keychain.add(withData(item("a"), "again")), errSecDuplicateItem);
  EXPECT_EQ(dataOf(keychain, item("a"), &data), errSecSuccess);
  EXPECT_EQ(data, std::string("\0\xff", 2));

  EXPECT_EQ(keychain.update(item("a"), withData({}, "new")), errSecSuccess);
  EXPECT_EQ(dataOf(keychain, item("a"), &data), errSecSuccess);
  EXPECT_EQ(data, "new");

  EXPECT_EQ(keychain.remove(item("a")), errSecSuccess);
  EXPECT_EQ(dataOf(keychain, item("a"), &data), errSecItemNotFound);
}

TEST(KeychainTest, AccessGroups) {
  auto backend = std::make_shared<MemoryKeychainBackend>();
  Keychain keychain(backend, {kDefaultGroup, kSharedGroup});
  std::string data;

  // Without a named group an item lands in the default group ...
  ASSERT_EQ(keychain.add(withData(item("a"), "default")), errSecSuccess);
  EXPECT_EQ(dataOf(keychain, item("a", kDefaultGroup), &data), errSecSuccess);
  EXPECT_EQ(dataOf(keychain, item("a", kSharedGroup), &data), errSecItemNotFound);
  // ... the same account may exist once per group ...
  ASSERT_EQ(keychain.add(withData(item("a", kSharedGroup), "shared")), errSecSuccess);
  EXPECT_EQ(dataOf(keychain, item("a", kSharedGroup), &data), errSecSuccess);
  EXPECT_EQ(data, "shared");
  // ... and a query without a group covers every group of the program.
  ItemQuery all = item("a");
  all.returnAttributes = true;
  all.matchLimit = MatchLimit::all;
  std::vector<KeychainItem> found;
  EXPECT_EQ(keychain.copyMatching(all, &found), errSecSuccess);
  // Two matches, one in each group, because the query names no group and asks for all matches.
  EXPECT_EQ(found.size(), 2u);
  EXPECT_EQ(keychain.remove(item("a")), errSecSuccess);
  // A remove with no group deletes the item from every group, leaving the shared backend empty.
  EXPECT_EQ(backend->size(), 0u);

  // A group the program does not belong to is refused.
  EXPECT_EQ(dataOf(keychain, item("a", "com.example.other"), &data), errSecMissingEntitlement);
  EXPECT_EQ(keychain.add(withData(item("a", "com.example.other"), "x")), errSecMissingEntitlement);

  // Without any group nothing can be created, and nothing is found.
  Keychain groupless(backend, {});
  EXPECT_EQ(groupless.add(withData(item("a"), "x")), errSecMissingEntitlement);
  EXPECT_EQ(dataOf(groupless, item("a"), &data), errSecItemNotFound);
}

TEST(KeychainTest, RefusesQueriesItCannotServe) {
  Keychain keychain(std::make_shared<MemoryKeychainBackend>(), {kDefaultGroup});
  ASSERT_EQ(keychain.add(withData(item("a"), "x")), errSecSuccess);

  ItemQuery noClass = item("a");
  noClass.itemClass.reset();
  // An empty group name is refused with errSecParam; it is not treated as "no group".
  ItemQuery emptyGroup = item("a", "");
  // A lambda so each use gets a fresh query, since dataOf and withData consume their arguments.
  const auto synchronised = [] {
    ItemQuery query = item("a");
    query.synchronizable = true;
    return query;
  };
  ItemQuery renaming;
  renaming.account = "b";
  renaming.valueData = SecretBytes::fromText("x");

  std::string data;
  EXPECT_EQ(dataOf(keychain, std::move(noClass), &data), errSecParam);
  EXPECT_EQ(dataOf(keychain, std::move(emptyGroup), &data), errSecParam);
  // A read that asks for synchronizable items simply finds none, while an add of one is refused as
  // a parameter error.
  EXPECT_EQ(dataOf(keychain, synchronised(), &data), errSecItemNotFound);
  EXPECT_EQ(keychain.add(withData(synchronised(), "x")), errSecParam);
  // An update's attributes may not change identity fields such as account, and an update with
  // nothing to change is also refused.
  EXPECT_EQ(keychain.update(item("a"), renaming), errSecParam);
  EXPECT_EQ(keychain.update(item("a"), ItemQuery{}), errSecParam);
  ItemQuery wantsData = item("a");
  wantsData.returnData = true;
  EXPECT_EQ(keychain.copyMatching(wantsData, nullptr), errSecParam);
  // A null output is allowed only when the query asks for nothing back, which makes copyMatching
  // an existence check.
  EXPECT_EQ(keychain.copyMatching(item("a"), nullptr), errSecSuccess);  // existence only
}

}  // namespace
}  // namespace kelvo::keychain
