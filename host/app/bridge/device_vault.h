#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <variant>

namespace kelvo {
class KeychainVault;
namespace keychain {
class Keychain;
}
} // namespace kelvo

namespace kelvo::bridge {

// A failed vault operation, with the details a channel error carries:
// {"os_status": n} for a keychain status, else null.
struct VaultFailure {
    QVariant details;
};

template <typename T>
using VaultResult = std::variant<T, VaultFailure>;

// The bridge's view of the keychain vault: the device key as its public
// Base64 form and the session item as bytes. Secret bytes stay inside and
// are wiped once used. The vault itself, without an access group, is created
// on first use.
class DeviceVault {
public:
    explicit DeviceVault(keychain::Keychain& keychain);
    ~DeviceVault();

    // Public key of the stored private key (created when none is stored).
    VaultResult<QString> publicKey();
    // Replaces the private key, then answers the new public key.
    VaultResult<QString> rotateKey();
    // Deletes the session and then the private key.
    std::optional<VaultFailure> clear();

    VaultResult<std::optional<QByteArray>> readSession();
    // Empty bytes delete the session item; a missing item counts as deleted.
    std::optional<VaultFailure> writeSession(const QByteArray& bytes);

private:
    KeychainVault& vault();

    keychain::Keychain& keychain_;
    std::unique_ptr<KeychainVault> vault_;
};

} // namespace kelvo::bridge
