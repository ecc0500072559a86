/*
 * Adapts the keychain vault for the bridge: results become VaultResult variants whose failures
 * carry the keychain diagnostic as a map, and the private key leaves only as its X25519 public key
 * in Base64. The KeychainVault is created lazily by vault() on first use, so the constructor only
 * stores the keychain reference.
 */
#include "device_vault.h"

#include "host/shared/keychain_vault.h"
#include "host/shared/x25519_key.h"

namespace kelvo::bridge {
namespace {

// Each diagnostic entry becomes a map entry with a 64-bit integer value; an error without a
// diagnostic yields a null QVariant.
QVariant detailsOf(const VaultError& error) {
    const std::optional<VaultDiagnostic> diagnostic = KeychainVault::diagnostic(error);
    if (!diagnostic)
        return QVariant();
    QVariantMap details;
    for (const auto& [key, value] : *diagnostic)
        details.insert(QString::fromStdString(key), QVariant::fromValue<qint64>(value));
    return details;
}

// A key the key-agreement code rejects fails without keychain details.
VaultResult<QString> publicKeyOf(const Expected<keychain::SecretBytes, VaultError>& privateKey) {
    if (!privateKey)
        return VaultFailure{detailsOf(privateKey.error())};
    const std::optional<std::string> publicKey = x25519PublicKeyBase64(privateKey->span());
    if (!publicKey)
        return VaultFailure{};
    return QString::fromStdString(*publicKey);
}

} // namespace

DeviceVault::DeviceVault(keychain::Keychain& keychain) : keychain_(keychain) {}

DeviceVault::~DeviceVault() = default;

KeychainVault& DeviceVault::vault() {
    if (!vault_)
        vault_ = std::make_unique<KeychainVault>(std::nullopt, keychain_);
    return *vault_;
}

VaultResult<QString> DeviceVault::publicKey() { return publicKeyOf(vault().privateKey()); }

// The public key is read back from the vault after rotating, so a failed read after a successful
// rotation still answers a failure.
VaultResult<QString> DeviceVault::rotateKey() {
    if (const auto rotated = vault().rotate(); !rotated)
        return VaultFailure{detailsOf(rotated.error())};
    return publicKeyOf(vault().privateKey());
}

std::optional<VaultFailure> DeviceVault::clear() {
    if (const auto cleared = vault().clear(); !cleared)
        return VaultFailure{detailsOf(cleared.error())};
    return std::nullopt;
}

// Three outcomes: a failure, an empty optional when no session is stored, or the stored bytes
// copied into a QByteArray.
VaultResult<std::optional<QByteArray>> DeviceVault::readSession() {
    const auto stored = vault().read(KeychainVault::kSessionAccount);
    if (!stored)
        return VaultFailure{detailsOf(stored.error())};
    if (!stored->has_value())
        return std::optional<QByteArray>();
    const std::string_view bytes = (*stored)->view();
    return std::optional<QByteArray>(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::optional<VaultFailure> DeviceVault::writeSession(const QByteArray& bytes) {
    // Deletes directly in the keychain using the vault's session query; errSecItemNotFound counts
    // as success, so a repeated delete is not an error.
    if (bytes.isEmpty()) {
        const keychain::OSStatus status =
            keychain_.remove(vault().query(KeychainVault::kSessionAccount));
        if (status == keychain::errSecSuccess || status == keychain::errSecItemNotFound)
            return std::nullopt;
        return VaultFailure{detailsOf(VaultError::status(status))};
    }
    // The QByteArray's bytes are viewed as std::byte and passed to the vault without copying them
    // here.
    const auto written = vault().write(
        KeychainVault::kSessionAccount,
        std::as_bytes(std::span(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
    if (!written)
        return VaultFailure{detailsOf(written.error())};
    return std::nullopt;
}

} // namespace kelvo::bridge
