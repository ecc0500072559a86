#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/keychain/secret_bytes.h"

namespace kelvo::keychain {

enum class ItemClass { genericPassword };

// When an item may be read. Kept with the item as the identity fields of a
// device-only keychain item; the Secret Service itself unlocks per session.
enum class Accessibility {
  whenUnlocked,
  afterFirstUnlock,
  whenUnlockedThisDeviceOnly,
  afterFirstUnlockThisDeviceOnly,
};

enum class MatchLimit { one, all };

// One attribute query, the keys a SecItem call takes. Absent members are
// not part of the query. The same type carries the attributes of an add and
// the changes of an update.
struct ItemQuery {
  std::optional<ItemClass> itemClass;
  std::optional<std::string> service;
  std::optional<std::string> account;
  std::optional<bool> synchronizable;
  std::optional<std::string> accessGroup;
  std::optional<bool> useDataProtectionKeychain;
  std::optional<Accessibility> accessible;
  std::optional<SecretBytes> valueData;
  bool returnData = false;
  bool returnAttributes = false;
  MatchLimit matchLimit = MatchLimit::one;
};

// One item as the keychain returns it: its identity always, its data when
// the query asked for it.
struct KeychainItem {
  std::string service;
  std::string account;
  std::string accessGroup;
  Accessibility accessible = Accessibility::whenUnlocked;
  std::optional<SecretBytes> data;
};

// What a backend matches on: generic passwords that are never synchronised,
// optionally narrowed by service and account, in any of accessGroups.
struct ItemFilter {
  std::optional<std::string> service;
  std::optional<std::string> account;
  std::vector<std::string> accessGroups;

  bool matches(const KeychainItem& item) const;
};

const char* accessibilityName(Accessibility accessible);
std::optional<Accessibility> accessibilityFromName(std::string_view name);

}  // namespace kelvo::keychain
