#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/keychain/keychain_backend.h"

namespace kelvo::keychain {

// Items kept in process memory, for tests. Behaves like the Secret Service
// backend, and can be told to answer an operation with a fixed status.
class MemoryKeychainBackend : public KeychainBackend {
 public:
  enum class Operation { find, create, update, remove };

  OSStatus find(const ItemFilter& filter, bool loadData, std::size_t limit,
                std::vector<KeychainItem>& found) override;
  OSStatus create(const KeychainItem& item, std::span<const std::byte> data) override;
  OSStatus update(const ItemFilter& filter, std::span<const std::byte> data) override;
  OSStatus remove(const ItemFilter& filter) override;

  // From now on `operation` returns `status` without touching any item;
  // nullopt restores normal behaviour.
  void forceStatus(Operation operation, std::optional<OSStatus> status);
  // Stores an item as is, bypassing the duplicate check; an item without
  // data stands for one whose value is not a byte string.
  void insert(KeychainItem item);
  std::size_t size() const;

 private:
  std::optional<OSStatus> forced(Operation operation) const;

  mutable std::mutex mutex_;
  std::vector<KeychainItem> items_;
  std::map<Operation, OSStatus> forced_;
};

}  // namespace kelvo::keychain
