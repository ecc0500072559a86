/*
 * Turns SecItem-style queries into KeychainBackend calls. Each entry point checks the query's
 * class and group, then resolves the access group against the program's fixed list: into an
 * ItemFilter for lookups, or into one concrete group for add. A group outside that list, or a
 * request for synchronised items, is settled here without reaching the backend.
 */
#include "platform/keychain/keychain.h"

#include <algorithm>
#include <utility>

#include "platform/bundle/bundle_info.h"
#include "platform/keychain/secret_service_backend.h"

namespace kelvo::keychain {
namespace {

std::vector<std::string> programAccessGroups() {
  const auto& info = bundle::BundleInfo::main();
  std::vector<std::string> groups;
  // The default key is read first so its group becomes element 0, the default for add. Absent,
  // empty and repeated values are skipped, so if both keys name G the list is just [G].
  for (const auto key : {bundle::kDefaultKeychainAccessGroupKey, bundle::kKeychainAccessGroupKey}) {
    const auto group = info.string(key);
    if (group && !group->empty() && std::find(groups.begin(), groups.end(), *group) == groups.end()) {
      groups.push_back(*group);
    }
  }
  return groups;
}

// Queries common to every call: a generic password that is never
// synchronised. Anything else is a parameter the keychain does not accept.
OSStatus checkCommon(const ItemQuery& query) {
  // An absent itemClass also compares unequal here, so every query must name the class explicitly.
  if (query.itemClass != ItemClass::genericPassword) {
    return errSecParam;
  }
  if (query.accessGroup && query.accessGroup->empty()) {
    return errSecParam;
  }
  return errSecSuccess;
}

}  // namespace

Keychain::Keychain(std::shared_ptr<KeychainBackend> backend, std::vector<std::string> accessGroups)
    : backend_(std::move(backend)), accessGroups_(std::move(accessGroups)) {}

Keychain& Keychain::system() {
  // Built once on the first call; later calls return the same instance and backend.
  static Keychain keychain(std::make_shared<SecretServiceBackend>(), programAccessGroups());
  return keychain;
}

OSStatus Keychain::filterFor(const ItemQuery& query, ItemFilter& filter) const {
  if (const auto status = checkCommon(query); status != errSecSuccess) {
    return status;
  }
  filter.service = query.service;
  filter.account = query.account;
  if (query.accessGroup) {
    if (std::find(accessGroups_.begin(), accessGroups_.end(), *query.accessGroup) == accessGroups_.end()) {
      return errSecMissingEntitlement;
    }
    filter.accessGroups = {*query.accessGroup};
  } else {
    filter.accessGroups = accessGroups_;
  }
  return errSecSuccess;
}

OSStatus Keychain::copyMatching(const ItemQuery& query, std::vector<KeychainItem>* result) {
  ItemFilter filter;
  if (const auto status = filterFor(query, filter); status != errSecSuccess) {
    return status;
  }
  // Asking for data or attributes with nowhere to put them is a parameter error, not a silent
  // existence check.
  if ((query.returnData || query.returnAttributes) && result == nullptr) {
    return errSecParam;
  }
  // Every item here is device-only; asking for synchronised ones finds none.
  if (query.synchronizable.value_or(false) || filter.accessGroups.empty()) {
    // Also reached when the program has no access groups, since an empty group list matches no
    // item.
    return errSecItemNotFound;
  }
  std::vector<KeychainItem> found;
  // The backend reads a limit of 0 as no limit, so MatchLimit::all maps to 0 and one maps to 1.
  const std::size_t limit = query.matchLimit == MatchLimit::one ? 1 : 0;
  if (const auto status = backend_->find(filter, query.returnData, limit, found); status != errSecSuccess) {
    return status;
  }
  // result is written only on success, and it is replaced rather than appended to.
  if (result != nullptr) {
    *result = std::move(found);
  }
  return errSecSuccess;
}

OSStatus Keychain::add(const ItemQuery& attributes) {
  if (const auto status = checkCommon(attributes); status != errSecSuccess) {
    return status;
  }
  if (attributes.synchronizable.value_or(false) || attributes.returnData || attributes.returnAttributes) {
    return errSecParam;
  }
  KeychainItem item;
  // A missing service or account is stored as an empty string and a missing accessibility as
  // whenUnlocked.
  item.service = attributes.service.value_or("");
  item.account = attributes.account.value_or("");
  item.accessible = attributes.accessible.value_or(Accessibility::whenUnlocked);
  if (attributes.accessGroup) {
    if (std::find(accessGroups_.begin(), accessGroups_.end(), *attributes.accessGroup) == accessGroups_.end()) {
      return errSecMissingEntitlement;
    }
    item.accessGroup = *attributes.accessGroup;
  } else if (!accessGroups_.empty()) {
    item.accessGroup = accessGroups_.front();
  } else {
    return errSecMissingEntitlement;
  }
  // Absent valueData creates the item with zero bytes of data.
  const std::span<const std::byte> data =
      attributes.valueData ? attributes.valueData->span() : std::span<const std::byte>{};
  return backend_->create(item, data);
}

OSStatus Keychain::update(const ItemQuery& query, const ItemQuery& changes) {
  ItemFilter filter;
  if (const auto status = filterFor(query, filter); status != errSecSuccess) {
    return status;
  }
  // If any other member of changes is set, or valueData is missing, this is false and the call
  // fails with errSecParam.
  const bool onlyData = changes.valueData && !changes.itemClass && !changes.service && !changes.account &&
                        !changes.synchronizable && !changes.accessGroup && !changes.accessible;
  if (!onlyData || query.valueData || query.returnData || query.returnAttributes) {
    return errSecParam;
  }
  if (query.synchronizable.value_or(false) || filter.accessGroups.empty()) {
    return errSecItemNotFound;
  }
  return backend_->update(filter, changes.valueData->span());
}

OSStatus Keychain::remove(const ItemQuery& query) {
  ItemFilter filter;
  if (const auto status = filterFor(query, filter); status != errSecSuccess) {
    return status;
  }
  if (query.synchronizable.value_or(false) || filter.accessGroups.empty()) {
    return errSecItemNotFound;
  }
  return backend_->remove(filter);
}

}  // namespace kelvo::keychain
