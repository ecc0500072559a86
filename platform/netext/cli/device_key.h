#pragma once

#include "host/shared/expected.h"
#include "host/shared/keychain_vault.h"

#include <optional>
#include <span>
#include <string>

namespace kelvo::cli {

// The device key in the keychain, reached exactly as the window reaches it:
// a vault without a named access group, on the keychain of this program's
// information file (same service, account and groups as KelvoVPN's).
class DeviceKey {
public:
    DeviceKey();
    explicit DeviceKey(keychain::Keychain& keychain);

    // The public key (Base64), creating the key pair on first use.
    Expected<std::string, std::string> publicKey() const;
    // A new key pair; answers its public key.
    Expected<std::string, std::string> rotate() const;
    // The stored private key, or nothing when none is stored.
    Expected<std::optional<keychain::SecretBytes>, std::string> stored() const;
    // Stores `privateKey` (32 bytes) as the device key.
    Expected<Done, std::string> replace(std::span<const std::byte> privateKey) const;
    // Deletes the device key (undoing a first import).
    Expected<Done, std::string> remove() const;

private:
    KeychainVault vault_;
    keychain::Keychain& keychain_;
};

// A message for a failed vault call, for people.
std::string describeVaultError(const VaultError& error);

} // namespace kelvo::cli
