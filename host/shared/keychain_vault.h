#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/shared/expected.h"
#include "host/shared/vault_error.h"
#include "platform/keychain/item_query.h"
#include "platform/keychain/keychain.h"
#include "platform/keychain/secret_bytes.h"

namespace kelvo {

// Details a caller attaches to an error report: {"os_status": code}.
using VaultDiagnostic = std::map<std::string, std::int64_t>;

// The device's secrets in the keychain: the WireGuard private key and the
// session text. Host and tunnel process find the same items through the
// service, the account and the access group.
class KeychainVault {
 public:
  static constexpr std::string_view kService = "com.ardentis.kelvovpn.v1";
  static constexpr std::string_view kPrivateKeyAccount = "wireguard-private";
  static constexpr std::string_view kSessionAccount = "session";
  static constexpr std::string_view kDiagnosticStatusKey = "os_status";

  // Without a group (or with an empty one) items are searched in all of the
  // program's groups and created in its default group.
  explicit KeychainVault(std::optional<std::string> accessGroup = std::nullopt,
                         keychain::Keychain& keychain = keychain::Keychain::system());

  const std::optional<std::string>& accessGroup() const { return accessGroup_; }

  // The attributes every operation starts from.
  keychain::ItemQuery query(std::string_view account) const;

  // The item's bytes, or nothing when there is no such item.
  Expected<std::optional<keychain::SecretBytes>, VaultError> read(std::string_view account) const;
  // Replaces the item's data, or creates the item (device-only, readable
  // after first unlock).
  Expected<Done, VaultError> write(std::string_view account, std::span<const std::byte> data) const;

  // The stored private key, created on first use. A stored key that is not
  // 32 bytes long is reported as unavailable, never replaced.
  Expected<keychain::SecretBytes, VaultError> privateKey() const;
  // A fresh clamped key, stored before it is returned; unavailable when no
  // key can be generated (the stored key is then left as it was).
  Expected<keychain::SecretBytes, VaultError> rotate() const;
  // Deletes the session item, then the private key; a missing item is fine.
  Expected<Done, VaultError> clear() const;

  // {"os_status": code} for a keychain status, nothing for anything else.
  static std::optional<VaultDiagnostic> diagnostic(const VaultError& error);
  template <typename OtherError>
  static std::optional<VaultDiagnostic> diagnostic(const OtherError&) {
    return std::nullopt;
  }

 private:
  Expected<Done, VaultError> remove(std::string_view account) const;

  std::optional<std::string> accessGroup_;
  keychain::Keychain* keychain_;
};

}  // namespace kelvo
