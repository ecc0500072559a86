/*
 * Stores keychain items in the default Secret Service collection through libsecret's synchronous
 * calls. Every public operation locks mutex_, then runs search to open the unlocked default
 * collection and collect the matching items, then reads, writes or deletes those items; create
 * searches first to reject duplicates. The class and synchronizable attributes are always set on
 * searches and new items. statusFor translates GLib and libsecret failures into OSStatus codes,
 * and RAII wrappers release each GObject, hash table, value and list on every return path.
 */
#include "platform/keychain/secret_service_backend.h"

#include <memory>
#include <string>

#include <libsecret/secret.h>

namespace kelvo::keychain {
namespace {

constexpr const char* kSchemaName = "com.ardentis.kelvovpn.keychain.GenericPassword";
constexpr const char* kClassAttribute = "class";
constexpr const char* kClassGenericPassword = "genp";
constexpr const char* kServiceAttribute = "service";
constexpr const char* kAccountAttribute = "account";
constexpr const char* kAccessGroupAttribute = "access_group";
constexpr const char* kSynchronizableAttribute = "synchronizable";
constexpr const char* kNeverSynchronized = "0";
constexpr const char* kAccessibleAttribute = "accessible";
constexpr const char* kContentType = "application/octet-stream";

const SecretSchema kSchema = {
    kSchemaName,
    SECRET_SCHEMA_NONE,
    {
        {kClassAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
        {kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
        {kAccountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
        {kAccessGroupAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
        {kSynchronizableAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
        {kAccessibleAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

struct GObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableRelease {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueRelease {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListRelease {
  // Frees the list and drops the reference it holds on each item, so any item kept beyond the list
  // needs its own reference.
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

using ServicePtr = std::unique_ptr<SecretService, GObjectRelease>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectRelease>;
using ItemPtr = std::unique_ptr<SecretItem, GObjectRelease>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableRelease>;
using ValuePtr = std::unique_ptr<SecretValue, ValueRelease>;
using ItemListPtr = std::unique_ptr<GList, ItemListRelease>;

// Owns the GError a call may set.
class ErrorSlot {
 public:
  // Pass out() to a call that may set an error. The slot frees the GError on scope exit, and its
  // bool tells whether an error was set.
  GError** out() { return &error_; }
  explicit operator bool() const { return error_ != nullptr; }
  const GError* get() const { return error_; }
  ~ErrorSlot() {
    if (error_ != nullptr) {
      g_error_free(error_);
    }
  }

 private:
  GError* error_ = nullptr;
};

// Maps a libsecret, D-Bus or GIO error to the nearest OSStatus; anything unrecognised becomes
// errSecInternalComponent. The error must be non-null.
OSStatus statusFor(const GError* error) {
  if (error->domain == SECRET_ERROR) {
    switch (error->code) {
      // A locked object would need an unlock prompt, and these calls never prompt.
      case SECRET_ERROR_IS_LOCKED:
        return errSecInteractionNotAllowed;
      case SECRET_ERROR_NO_SUCH_OBJECT:
        return errSecItemNotFound;
      case SECRET_ERROR_ALREADY_EXISTS:
        return errSecDuplicateItem;
      default:
        return errSecInternalComponent;
    }
  }
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_AUTH_FAILED:
        return errSecAuthFailed;
      // These codes mean the service was reached but did not understand the call, so they count as
      // unexpected answers rather than an absent keyring.
      case G_DBUS_ERROR_UNKNOWN_METHOD:
      case G_DBUS_ERROR_UNKNOWN_OBJECT:
      case G_DBUS_ERROR_INVALID_ARGS:
        return errSecInternalComponent;
      default:
        // No bus, no owner of the service name, a dropped connection, a
        // timeout: the keyring cannot be reached.
        return errSecNotAvailable;
    }
  }
  if (error->domain == G_IO_ERROR) {
    return errSecNotAvailable;
  }
  return errSecInternalComponent;
}

// The default collection, or a status when it cannot be used without a
// prompt.
OSStatus openDefaultCollection(CollectionPtr& collection) {
  ErrorSlot error;
  ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
  // A null service with no error set still counts as no keyring.
  if (error || !service) {
    return error ? statusFor(error.get()) : errSecNotAvailable;
  }
  // SECRET_COLLECTION_NONE skips loading the collection's items, because search fetches them.
  collection.reset(secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                                    SECRET_COLLECTION_NONE, nullptr, error.out()));
  if (error) {
    return statusFor(error.get());
  }
  if (!collection) {
    // Creating a default collection would ask the user for a password.
    return errSecNotAvailable;
  }
  // Checked up front so that a locked keyring fails once with errSecInteractionNotAllowed instead
  // of failing item by item.
  if (secret_collection_get_locked(collection.get())) {
    return errSecInteractionNotAllowed;
  }
  return errSecSuccess;
}

AttributesPtr newAttributes() {
  // The table frees its keys and values, so put must hand it g_strdup'd copies.
  return AttributesPtr(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
}

// Uses replace, so setting a name twice keeps only the later value.
void put(GHashTable* attributes, const char* name, const std::string& value) {
  g_hash_table_replace(attributes, g_strdup(name), g_strdup(value.c_str()));
}

AttributesPtr searchAttributes(const ItemFilter& filter) {
  auto attributes = newAttributes();
  put(attributes.get(), kClassAttribute, kClassGenericPassword);
  put(attributes.get(), kSynchronizableAttribute, kNeverSynchronized);
  if (filter.service) {
    put(attributes.get(), kServiceAttribute, *filter.service);
  }
  if (filter.account) {
    put(attributes.get(), kAccountAttribute, *filter.account);
  }
  // Only a single group can be sent as an exact attribute. With several groups the search returns
  // items of every group, and search narrows them with ItemFilter::matches.
  if (filter.accessGroups.size() == 1) {
    put(attributes.get(), kAccessGroupAttribute, filter.accessGroups.front());
  }
  return attributes;
}

std::string attribute(GHashTable* attributes, const char* name) {
  const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
  return value == nullptr ? std::string() : std::string(value);
}

KeychainItem describe(SecretItem* secretItem) {
  AttributesPtr attributes(secret_item_get_attributes(secretItem));
  KeychainItem item;
  item.service = attribute(attributes.get(), kServiceAttribute);
  item.account = attribute(attributes.get(), kAccountAttribute);
  item.accessGroup = attribute(attributes.get(), kAccessGroupAttribute);
  // An absent or unknown accessible attribute reads as whenUnlocked; the secret itself is not
  // loaded here.
  item.accessible = accessibilityFromName(attribute(attributes.get(), kAccessibleAttribute))
                        .value_or(Accessibility::whenUnlocked);
  return item;
}

// Items of the default collection that match the filter, in the order the
// service returns them.
OSStatus search(const ItemFilter& filter, std::vector<ItemPtr>& matches) {
  CollectionPtr collection;
  if (const auto status = openDefaultCollection(collection); status != errSecSuccess) {
    return status;
  }
  ErrorSlot error;
  const auto attributes = searchAttributes(filter);
  // SECRET_SEARCH_ALL returns every match rather than only the first.
  ItemListPtr items(secret_collection_search_sync(collection.get(), &kSchema, attributes.get(), SECRET_SEARCH_ALL,
                                                  nullptr, error.out()));
  if (error) {
    return statusFor(error.get());
  }
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    auto* secretItem = static_cast<SecretItem*>(node->data);
    // The attribute search can narrow to at most one group, so each hit is checked against the
    // full filter, including the group list.
    if (filter.matches(describe(secretItem))) {
      // Takes a new reference because the list releases its own when items goes out of scope.
      matches.emplace_back(static_cast<SecretItem*>(g_object_ref(secretItem)));
    }
  }
  // An empty result is errSecItemNotFound, which callers either return or, in create, treat as
  // permission to proceed.
  return matches.empty() ? errSecItemNotFound : errSecSuccess;
}

ValuePtr secretValue(std::span<const std::byte> data) {
  // An empty span may hold a null pointer, so it is passed as a pointer to an empty literal with
  // length 0.
  const auto* bytes = data.empty() ? "" : reinterpret_cast<const char*>(data.data());
  return ValuePtr(secret_value_new(bytes, static_cast<gssize>(data.size()), kContentType));
}

OSStatus loadData(SecretItem* secretItem, KeychainItem& item) {
  ErrorSlot error;
  // A false result without an error set is treated as an unexpected answer.
  if (!secret_item_load_secret_sync(secretItem, nullptr, error.out())) {
    return error ? statusFor(error.get()) : errSecInternalComponent;
  }
  ValuePtr value(secret_item_get_secret(secretItem));
  // With no value the item's data stays empty, and callers see it as absent data.
  if (value) {
    gsize length = 0;
    const auto* bytes = secret_value_get(value.get(), &length);
    item.data = SecretBytes(std::as_bytes(std::span(bytes, length)));
  }
  return errSecSuccess;
}

}  // namespace

OSStatus SecretServiceBackend::find(const ItemFilter& filter, bool withData, std::size_t limit,
                                    std::vector<KeychainItem>& found) {
  std::lock_guard lock(mutex_);
  std::vector<ItemPtr> matches;
  if (const auto status = search(filter, matches); status != errSecSuccess) {
    return status;
  }
  for (const auto& secretItem : matches) {
    // A single locked item ends the call with errSecInteractionNotAllowed.
    if (secret_item_get_locked(secretItem.get())) {
      return errSecInteractionNotAllowed;
    }
    auto item = describe(secretItem.get());
    if (withData) {
      if (const auto status = loadData(secretItem.get(), item); status != errSecSuccess) {
        return status;
      }
    }
    found.push_back(std::move(item));
    // With limit 1 only the first match in the service's order is described and loaded; a limit of
    // 0 takes all matches.
    if (limit != 0 && found.size() == limit) {
      break;
    }
  }
  return errSecSuccess;
}

OSStatus SecretServiceBackend::create(const KeychainItem& item, std::span<const std::byte> data) {
  std::lock_guard lock(mutex_);
  std::vector<ItemPtr> existing;
  const ItemFilter same{item.service, item.account, {item.accessGroup}};
  // Success here means an item with the same service, account and group already exists. Only
  // errSecItemNotFound lets creation continue, and any other failure is returned as is.
  if (const auto status = search(same, existing); status == errSecSuccess) {
    return errSecDuplicateItem;
  } else if (status != errSecItemNotFound) {
    return status;
  }
  CollectionPtr collection;
  if (const auto status = openDefaultCollection(collection); status != errSecSuccess) {
    return status;
  }
  const auto attributes = searchAttributes(same);
  // The group and accessibility are stored so that later searches and describe can read them back.
  put(attributes.get(), kAccessGroupAttribute, item.accessGroup);
  put(attributes.get(), kAccessibleAttribute, accessibilityName(item.accessible));
  // For service S and account A the label is "S (A)".
  const auto label = item.service + " (" + item.account + ")";
  const auto value = secretValue(data);
  ErrorSlot error;
  ItemPtr created(secret_item_create_sync(collection.get(), &kSchema, attributes.get(), label.c_str(), value.get(),
                                          SECRET_ITEM_CREATE_NONE, nullptr, error.out()));
  if (error || !created) {
    return error ? statusFor(error.get()) : errSecInternalComponent;
  }
  return errSecSuccess;
}

OSStatus SecretServiceBackend::update(const ItemFilter& filter, std::span<const std::byte> data) {
  std::lock_guard lock(mutex_);
  std::vector<ItemPtr> matches;
  if (const auto status = search(filter, matches); status != errSecSuccess) {
    return status;
  }
  const auto value = secretValue(data);
  // One value object is reused for every match. A failure stops the loop, and earlier items stay
  // updated.
  for (const auto& secretItem : matches) {
    ErrorSlot error;
    if (!secret_item_set_secret_sync(secretItem.get(), value.get(), nullptr, error.out())) {
      return error ? statusFor(error.get()) : errSecInternalComponent;
    }
  }
  return errSecSuccess;
}

OSStatus SecretServiceBackend::remove(const ItemFilter& filter) {
  std::lock_guard lock(mutex_);
  std::vector<ItemPtr> matches;
  if (const auto status = search(filter, matches); status != errSecSuccess) {
    return status;
  }
  for (const auto& secretItem : matches) {
    ErrorSlot error;
    // Items are deleted one at a time. An error returns at once, and earlier deletions stay done.
    if (!secret_item_delete_sync(secretItem.get(), nullptr, error.out())) {
      return error ? statusFor(error.get()) : errSecInternalComponent;
    }
  }
  return errSecSuccess;
}

}  // namespace kelvo::keychain
