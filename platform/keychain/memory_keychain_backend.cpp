/*
 * Keeps items in a mutex-guarded vector and follows the backend contract, including
 * errSecItemNotFound on no match and errSecDuplicateItem on a repeated service, account and group.
 * Each operation first consults forced_, so a test can make one operation return a chosen status
 * while the others keep working on the stored items.
 */
#include "platform/keychain/memory_keychain_backend.h"

#include <algorithm>
#include <utility>

namespace kelvo::keychain {

// Takes no lock itself, so callers must already hold mutex_; locking again here would deadlock the
// non-recursive mutex.
std::optional<OSStatus> MemoryKeychainBackend::forced(Operation operation) const {
  const auto found = forced_.find(operation);
  return found == forced_.end() ? std::nullopt : std::optional(found->second);
}

void MemoryKeychainBackend::forceStatus(Operation operation, std::optional<OSStatus> status) {
  std::lock_guard lock(mutex_);
  if (status) {
    forced_[operation] = *status;
  } else {
    forced_.erase(operation);
  }
}

void MemoryKeychainBackend::insert(KeychainItem item) {
  std::lock_guard lock(mutex_);
  items_.push_back(std::move(item));
}

std::size_t MemoryKeychainBackend::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

OSStatus MemoryKeychainBackend::find(const ItemFilter& filter, bool loadData, std::size_t limit,
                                     std::vector<KeychainItem>& found) {
  std::lock_guard lock(mutex_);
  if (const auto status = forced(Operation::find)) {
    return *status;
  }
  for (const auto& item : items_) {
    if (!filter.matches(item)) {
      continue;
    }
    // Copies the identity only, then clones the data just when asked, so a find without data never
    // duplicates a secret.
    KeychainItem copy{item.service, item.account, item.accessGroup, item.accessible, std::nullopt};
    if (loadData && item.data) {
      copy.data = item.data->clone();
    }
    found.push_back(std::move(copy));
    // A limit of 0 never triggers the break, so every matching item is collected.
    if (limit != 0 && found.size() == limit) {
      break;
    }
  }
  return found.empty() ? errSecItemNotFound : errSecSuccess;
}

OSStatus MemoryKeychainBackend::create(const KeychainItem& item, std::span<const std::byte> data) {
  std::lock_guard lock(mutex_);
  if (const auto status = forced(Operation::create)) {
    return *status;
  }
  // A filter with all three fields set and a single group matches exactly the items sharing this
  // identity.
  const ItemFilter same{item.service, item.account, {item.accessGroup}};
  if (std::any_of(items_.begin(), items_.end(), [&](const auto& existing) { return same.matches(existing); })) {
    return errSecDuplicateItem;
  }
  items_.push_back({item.service, item.account, item.accessGroup, item.accessible, SecretBytes(data)});
  return errSecSuccess;
}

OSStatus MemoryKeychainBackend::update(const ItemFilter& filter, std::span<const std::byte> data) {
  std::lock_guard lock(mutex_);
  if (const auto status = forced(Operation::update)) {
    return *status;
  }
  bool any = false;
  for (auto& item : items_) {
    if (filter.matches(item)) {
      // Each matching item gets its own buffer built from data, so items never share memory.
      item.data = SecretBytes(data);
      any = true;
    }
  }
  return any ? errSecSuccess : errSecItemNotFound;
}

OSStatus MemoryKeychainBackend::remove(const ItemFilter& filter) {
  std::lock_guard lock(mutex_);
  if (const auto status = forced(Operation::remove)) {
    return *status;
  }
  const auto before = items_.size();
  items_.erase(std::remove_if(items_.begin(), items_.end(), [&](const auto& item) { return filter.matches(item); }),
               items_.end());
  return items_.size() == before ? errSecItemNotFound : errSecSuccess;
}

}  // namespace kelvo::keychain
