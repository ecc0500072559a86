// Runs inside with-test-keyring.sh: a private bus with an unlocked keyring.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <map>
#include <string>

#include "platform/keychain/keychain.h"

namespace kelvo::keychain {
namespace {

// From keyring_test_info.json.in, the information file beside this program.
constexpr const char* kDefaultGroup = "com.example.kelvo.default";
// Both groups must match the information file, because the Secret Service keychain takes its
// default group from there.
constexpr const char* kSharedGroup = "com.example.kelvo.shared";
// Every test item uses this service attribute, which rawItems also searches on to see the stored
// items directly.
constexpr const char* kService = "com.example.kelvo.test";

ItemQuery item(const char* account, std::optional<std::string> group = std::nullopt) {
  ItemQuery query;
  query.itemClass = ItemClass::genericPassword;
  query.service = kService;
  query.account = account;
  query.accessGroup = std::move(group);
  return query;
}

ItemQuery withData(ItemQuery query, std::string_view data) {
  query.valueData = SecretBytes::fromText(data);
  return query;
}

// Goes through the process-wide Keychain::system(), so items persist across tests in the same
// keyring; each test uses its own account names.
OSStatus dataOf(ItemQuery query, std::string* data) {
  query.returnData = true;
  std::vector<KeychainItem> found;
  const auto status = Keychain::system().copyMatching(query, &found);
  if (status == errSecSuccess) {
    *data = std::string(found.at(0).data->view());
  }
  return status;
}

// What the Secret Service itself holds for one account of the test service,
// read with libsecret directly.
struct RawItem {
  // Every attribute the Secret Service stores on the item, keyed by attribute name.
  std::map<std::string, std::string> attributes;
  std::string secret;
};

// Searches the default collection for the service and account attributes, and with
// SECRET_SEARCH_ALL returns every match, so duplicates would show.
std::vector<RawItem> rawItems(const char* account) {
  std::vector<RawItem> result;
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  // Failures are recorded with EXPECT so the calling test still reports its own checks.
  EXPECT_EQ(error, nullptr);
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  EXPECT_NE(collection, nullptr);
  GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
  // The table has no destroy functions, so it only borrows these strings; the casts satisfy the
  // non-const parameter types.
  g_hash_table_insert(query, const_cast<char*>("service"), const_cast<char*>(kService));
  g_hash_table_insert(query, const_cast<char*>("account"), const_cast<char*>(account));
  GList* items = secret_collection_search_sync(collection, nullptr, query, SECRET_SEARCH_ALL, nullptr, &error);
  for (GList* node = items; node != nullptr; node = node->next) {
    auto* secretItem = static_cast<SecretItem*>(node->data);
    RawItem raw;
    // Returns a new reference to the attribute table, released after copying it into
    // raw.attributes.
    GHashTable* attributes = secret_item_get_attributes(secretItem);
    GHashTableIter iter;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iter, attributes);
    while (g_hash_table_iter_next(&iter, &key, &value)) {
      raw.attributes[static_cast<const char*>(key)] = static_cast<const char*>(value);
    }
    g_hash_table_unref(attributes);
    // The search did not load secrets, so each item's secret is fetched here before it is read.
    secret_item_load_secret_sync(secretItem, nullptr, nullptr);
    if (SecretValue* secret = secret_item_get_secret(secretItem)) {
      gsize length = 0;
      const char* bytes = secret_value_get(secret, &length);
      raw.secret.assign(bytes, length);
      secret_value_unref(secret);
    }
    result.push_back(std::move(raw));
  }
  // Releases the list along with the reference it holds to each item.
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(query);
  g_object_unref(collection);
  g_object_unref(service);
  return result;
}

TEST(SecretServiceKeychainTest, ItemLifecycleWithBinaryData) {
  // Explicit length 8 keeps the leading NUL and the high bytes, so the secret must be stored as
  // bytes, not as a C string.
  const std::string binary("\0\x01\xfe\xff key", 8);
  std::string data;
  EXPECT_EQ(dataOf(item("lifecycle"), &data), errSecItemNotFound);
  EXPECT_EQ(Keychain::system().update(item("lifecycle"), withData({}, "x")), errSecItemNotFound);
  EXPECT_EQ(Keychain::system().remove(item("lifecycle")), errSecItemNotFound);

  ASSERT_EQ(Keychain::system().add(withData(item("lifecycle"), binary)), errSecSuccess);
  EXPECT_EQ(Keychain::system().add(withData(item("lifecycle"), "again")), errSecDuplicateItem);
  ASSERT_EQ(dataOf(item("lifecycle"), &data), errSecSuccess);
  EXPECT_EQ(data, binary);

  const std::string large(4096, '\x5a');
  // A 4096-byte value replaces the short one through update, checking that larger data survives
  // the round trip.
  ASSERT_EQ(Keychain::system().update(item("lifecycle"), withData({}, large)), errSecSuccess);
  ASSERT_EQ(dataOf(item("lifecycle"), &data), errSecSuccess);
  EXPECT_EQ(data, large);

  EXPECT_EQ(Keychain::system().remove(item("lifecycle")), errSecSuccess);
  EXPECT_EQ(dataOf(item("lifecycle"), &data), errSecItemNotFound);
  // Confirms through libsecret itself that remove deleted the stored item, not merely hid it from
  // Keychain.
  EXPECT_TRUE(rawItems("lifecycle").empty());
}

TEST(SecretServiceKeychainTest, StoresIdentityAsAttributesAndDataAsBytes) {
  ItemQuery attributes = withData(item("identity"), "secret");
  // The accessibility setting is stored as an item attribute, checked below in its hyphenated
  // form.
  attributes.accessible = Accessibility::afterFirstUnlockThisDeviceOnly;
  ASSERT_EQ(Keychain::system().add(std::move(attributes)), errSecSuccess);

  const auto raw = rawItems("identity");
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].attributes.at("access_group"), kDefaultGroup);  // from the information file
  EXPECT_EQ(raw[0].attributes.at("class"), "genp");
  EXPECT_EQ(raw[0].attributes.at("synchronizable"), "0");
  EXPECT_EQ(raw[0].attributes.at("accessible"), "after-first-unlock-this-device-only");
  // The data is sent as application/octet-stream; gnome-keyring keeps the
  // bytes but reports every secret as text/plain, so only the bytes count.
  EXPECT_EQ(raw[0].secret, "secret");

  std::string data;
  EXPECT_EQ(dataOf(item("identity", kDefaultGroup), &data), errSecSuccess);
  EXPECT_EQ(dataOf(item("identity", kSharedGroup), &data), errSecItemNotFound);
  // A group outside the information file is refused with errSecMissingEntitlement even though the
  // item exists.
  EXPECT_EQ(dataOf(item("identity", "com.example.elsewhere"), &data), errSecMissingEntitlement);
  EXPECT_EQ(Keychain::system().remove(item("identity")), errSecSuccess);
}

TEST(SecretServiceKeychainTest, ListsItemsOfOneService) {
  ASSERT_EQ(Keychain::system().add(withData(item("list-a"), "a")), errSecSuccess);
  ASSERT_EQ(Keychain::system().add(withData(item("list-b", kSharedGroup), "b")), errSecSuccess);
  // The query names no account or group, so it matches items of this service in both groups.
  ItemQuery all;
  all.itemClass = ItemClass::genericPassword;
  all.service = kService;
  all.returnAttributes = true;
  all.returnData = true;
  all.matchLimit = MatchLimit::all;
  std::vector<KeychainItem> found;
  ASSERT_EQ(Keychain::system().copyMatching(all, &found), errSecSuccess);
  std::map<std::string, std::string> byAccount;
  for (const auto& entry : found) {
    byAccount[entry.account] = std::string(entry.data->view());
  }
  EXPECT_EQ(byAccount, (std::map<std::string, std::string>{{"list-a", "a"}, {"list-b", "b"}}));
  ItemQuery everything;
  everything.itemClass = ItemClass::genericPassword;
  everything.service = kService;
  // A remove with only class and service deletes every matching item, as the raw checks below
  // confirm.
  EXPECT_EQ(Keychain::system().remove(std::move(everything)), errSecSuccess);
  EXPECT_TRUE(rawItems("list-a").empty());
  EXPECT_TRUE(rawItems("list-b").empty());
}

// Locks the default collection (no prompt needed to lock); unlocking would
// need one, so this runs in a keyring of its own.
TEST(LockedKeyringTest, EveryCallIsRefusedWithoutPrompting) {
  // Added before locking, so the later read and update target an existing item rather than a
  // missing one.
  ASSERT_EQ(Keychain::system().add(withData(item("locked"), "x")), errSecSuccess);
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr);
  GList* objects = g_list_append(nullptr, collection);
  const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  g_list_free(objects);
  // secret_service_lock_sync returns how many objects it locked; 1 means the default collection is
  // now locked.
  ASSERT_EQ(locked, 1);
  g_object_unref(collection);
  g_object_unref(service);

  std::string data;
  // With the collection locked, every operation returns errSecInteractionNotAllowed instead of
  // prompting to unlock it.
  EXPECT_EQ(dataOf(item("locked"), &data), errSecInteractionNotAllowed);
  EXPECT_EQ(Keychain::system().add(withData(item("other"), "x")), errSecInteractionNotAllowed);
  EXPECT_EQ(Keychain::system().update(item("locked"), withData({}, "y")), errSecInteractionNotAllowed);
  EXPECT_EQ(Keychain::system().remove(item("locked")), errSecInteractionNotAllowed);
}

}  // namespace
}  // namespace kelvo::keychain
