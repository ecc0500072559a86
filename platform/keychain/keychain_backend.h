#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/keychain/item_query.h"
#include "platform/keychain/keychain_status.h"

namespace kelvo::keychain {

// Where items live. Keychain validates queries and resolves access groups;
// a backend only stores and finds items. Every operation that matches
// nothing returns errSecItemNotFound.
class KeychainBackend {
 public:
  virtual ~KeychainBackend() = default;

  // Appends at most `limit` matching items (0: all) to `found`; with
  // `loadData` their data too.
  virtual OSStatus find(const ItemFilter& filter, bool loadData, std::size_t limit,
                        std::vector<KeychainItem>& found) = 0;
  // errSecDuplicateItem when an item with the same service, account and
  // group exists.
  virtual OSStatus create(const KeychainItem& item, std::span<const std::byte> data) = 0;
  // Replaces the data of every matching item.
  virtual OSStatus update(const ItemFilter& filter, std::span<const std::byte> data) = 0;
  virtual OSStatus remove(const ItemFilter& filter) = 0;
};

}  // namespace kelvo::keychain
