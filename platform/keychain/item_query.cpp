/*
 * Matches keychain items against filters and converts Accessibility values to and from the text
 * names stored as item attributes. One table serves both directions, so the names stay in step.
 */
#include "platform/keychain/item_query.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kelvo::keychain {
namespace {

constexpr std::array<std::pair<Accessibility, const char*>, 4> kAccessibilityNames{{
    {Accessibility::whenUnlocked, "when-unlocked"},
    {Accessibility::afterFirstUnlock, "after-first-unlock"},
    {Accessibility::whenUnlockedThisDeviceOnly, "when-unlocked-this-device-only"},
    {Accessibility::afterFirstUnlockThisDeviceOnly, "after-first-unlock-this-device-only"},
}};

}  // namespace

// An absent service or account matches any value, but the item's group must appear in
// accessGroups, so an empty list matches nothing.
bool ItemFilter::matches(const KeychainItem& item) const {
  return (!service || *service == item.service) && (!account || *account == item.account) &&
         std::find(accessGroups.begin(), accessGroups.end(), item.accessGroup) != accessGroups.end();
}

const char* accessibilityName(Accessibility accessible) {
  for (const auto& [value, name] : kAccessibilityNames) {
    if (value == accessible) {
      return name;
    }
  }
  // An enum value missing from the table falls back to the first entry's name.
  return kAccessibilityNames[0].second;
}

std::optional<Accessibility> accessibilityFromName(std::string_view name) {
  for (const auto& [value, text] : kAccessibilityNames) {
    // The comparison is exact and case-sensitive; an unknown name gives nullopt.
    if (name == text) {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace kelvo::keychain
