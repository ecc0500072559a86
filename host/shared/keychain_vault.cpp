/*
 * Stores and reads the device's secrets as generic-password keychain items, each found by the
 * fixed service, an account name and the optional access group. Every operation starts from
 * query(), so read, write and remove all address the same item. privateKey reads the key and, when
 * none is stored, calls rotate to generate and write one. Failures come back as VaultError,
 * carrying the keychain status when there is one.
 */
#include "host/shared/keychain_vault.h"

#include <utility>
#include <vector>

#include "host/shared/x25519_key.h"

namespace kelvo {

using keychain::errSecItemNotFound;
using keychain::errSecSuccess;

KeychainVault::KeychainVault(std::optional<std::string> accessGroup, keychain::Keychain& keychain)
    : accessGroup_(std::move(accessGroup)), keychain_(&keychain) {}

keychain::ItemQuery KeychainVault::query(std::string_view account) const {
  keychain::ItemQuery query;
  query.itemClass = keychain::ItemClass::genericPassword;
  query.service = std::string(kService);
  query.account = std::string(account);
  query.synchronizable = false;
  if (accessGroup_ && !accessGroup_->empty()) {
    query.accessGroup = accessGroup_;
  }
  query.useDataProtectionKeychain = true;
  return query;
}

Expected<std::optional<keychain::SecretBytes>, VaultError> KeychainVault::read(std::string_view account) const {
  auto search = query(account);
  search.returnData = true;
  search.matchLimit = keychain::MatchLimit::one;
  std::vector<keychain::KeychainItem> found;
  const auto status = keychain_->copyMatching(search, &found);
  // A missing item is a success with no value, not an error.
  if (status == errSecItemNotFound) {
    return std::optional<keychain::SecretBytes>();
  }
  if (status != errSecSuccess) {
    return Unexpected{VaultError::status(status)};
  }
  // Exactly one match with data was asked for. Anything else counts as unavailable.
  if (found.size() != 1 || !found.front().data) {
    return Unexpected{VaultError::unavailable()};
  }
  return std::optional(std::move(*found.front().data));
}

Expected<Done, VaultError> KeychainVault::write(std::string_view account, std::span<const std::byte> data) const {
  keychain::ItemQuery change;
  change.valueData = keychain::SecretBytes(data);
  // The code updates first and adds only when no item exists. An existing item therefore keeps its
  // accessibility, which is set only on creation.
  const auto updated = keychain_->update(query(account), change);
  if (updated == errSecSuccess) {
    return Done{};
  }
  if (updated != errSecItemNotFound) {
    return Unexpected{VaultError::status(updated)};
  }
  auto attributes = query(account);
  // The secret that was already copied moves into the add attributes, so no second copy is made.
  attributes.valueData = std::move(change.valueData);
  attributes.accessible = keychain::Accessibility::afterFirstUnlockThisDeviceOnly;
  const auto added = keychain_->add(attributes);
  if (added != errSecSuccess) {
    return Unexpected{VaultError::status(added)};
  }
  return Done{};
}

Expected<keychain::SecretBytes, VaultError> KeychainVault::privateKey() const {
  auto stored = read(kPrivateKeyAccount);
  if (!stored) {
    return Unexpected{stored.error()};
  }
  if (!stored->has_value()) {
    return rotate();
  }
  // A stored key of the wrong size is reported, never overwritten, so an unusable key is not
  // silently replaced.
  if ((*stored)->size() != kX25519KeyBytes) {
    return Unexpected{VaultError::unavailable()};
  }
  return std::move(**stored);
}

Expected<keychain::SecretBytes, VaultError> KeychainVault::rotate() const {
  auto working = generateX25519PrivateKey();
  if (!working) {
    return Unexpected{VaultError::unavailable()};
  }
  keychain::SecretBytes result(working->span());
  // The generator's buffer is zeroed right after the copy, before the write can fail.
  keychain::secureZero(working->span());
  const auto written = write(kPrivateKeyAccount, result.span());
  if (!written) {
    return Unexpected{written.error()};
  }
  return result;
}

Expected<Done, VaultError> KeychainVault::remove(std::string_view account) const {
  const auto status = keychain_->remove(query(account));
  // A missing item counts as removed, so removing twice succeeds.
  if (status != errSecSuccess && status != errSecItemNotFound) {
    return Unexpected{VaultError::status(status)};
  }
  return Done{};
}

Expected<Done, VaultError> KeychainVault::clear() const {
  // The session item goes first. If that fails, the private key is left in place.
  if (auto removed = remove(kSessionAccount); !removed) {
    return removed;
  }
  return remove(kPrivateKeyAccount);
}

std::optional<VaultDiagnostic> KeychainVault::diagnostic(const VaultError& error) {
  // Only errors that carry a keychain status code produce {"os_status": code}.
  if (const auto code = error.statusCode()) {
    return VaultDiagnostic{{std::string(kDiagnosticStatusKey), *code}};
  }
  return std::nullopt;
}

}  // namespace kelvo
