/*
 * Reaches the device key through a KeychainVault and turns vault failures into sentences for the
 * terminal. Reading, rotating and replacing go through the vault. Deleting goes straight to the
 * keychain, using the vault's own query for the private key account, so both paths address the
 * same item.
 */
#include "platform/netext/cli/device_key.h"

#include "host/shared/x25519_key.h"

namespace kelvo::cli {
namespace {

Expected<std::string, std::string> publicKeyOf(const Expected<keychain::SecretBytes, VaultError>& privateKey)
{
    // The public key is derived from the stored private key on every call; a key that cannot be
    // derived gets its own message.
    if (!privateKey)
        return Unexpected{describeVaultError(privateKey.error())};
    auto publicKey = x25519PublicKeyBase64(privateKey->span());
    if (!publicKey)
        return Unexpected{std::string("the stored device key cannot be used")};
    return *publicKey;
}

} // namespace

std::string describeVaultError(const VaultError& error)
{
    const auto code = error.statusCode();
    // Errors without a status code are reported as a stored key of the wrong length.
    if (!code)
        return "the stored device key is not 32 bytes long; replace it with: kelvo-tunnel key --rotate";
    switch (*code) {
    case keychain::errSecNotAvailable:
        return "no keyring is reachable (a desktop session with a Secret Service, such as GNOME Keyring, is "
               "needed) (status " + std::to_string(*code) + ")";
    case keychain::errSecInteractionNotAllowed:
        return "the keyring is locked; unlock it and try again (status " + std::to_string(*code) + ")";
    default:
        return "the keyring refused the request (status " + std::to_string(*code) + ")";
    }
}

DeviceKey::DeviceKey() : DeviceKey(keychain::Keychain::system()) {}

DeviceKey::DeviceKey(keychain::Keychain& keychain) : vault_(std::nullopt, keychain), keychain_(keychain) {}

Expected<std::string, std::string> DeviceKey::publicKey() const { return publicKeyOf(vault_.privateKey()); }

Expected<std::string, std::string> DeviceKey::rotate() const
{
    // After rotating, the new private key is read back to derive the public key.
    if (const auto rotated = vault_.rotate(); !rotated)
        return Unexpected{describeVaultError(rotated.error())};
    return publicKeyOf(vault_.privateKey());
}

Expected<std::optional<keychain::SecretBytes>, std::string> DeviceKey::stored() const
{
    // Absence is a value, not an error: the result is then an empty optional.
    auto read = vault_.read(KeychainVault::kPrivateKeyAccount);
    if (!read)
        return Unexpected{describeVaultError(read.error())};
    return std::move(*read);
}

Expected<Done, std::string> DeviceKey::replace(std::span<const std::byte> privateKey) const
{
    if (const auto written = vault_.write(KeychainVault::kPrivateKeyAccount, privateKey); !written)
        return Unexpected{describeVaultError(written.error())};
    return Done{};
}

Expected<Done, std::string> DeviceKey::remove() const
{
    const keychain::OSStatus status = keychain_.remove(vault_.query(KeychainVault::kPrivateKeyAccount));
    // A key that is already absent counts as deleted.
    if (status != keychain::errSecSuccess && status != keychain::errSecItemNotFound)
        return Unexpected{describeVaultError(VaultError::status(status))};
    return Done{};
}

} // namespace kelvo::cli
