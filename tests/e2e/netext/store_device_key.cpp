// store-device-key BASE64 GROUP: writes the device's private key into the
// keyring under the access group, as the host would. Any length is
// accepted so that tests can store keys the tunnel process must refuse.
#include "host/shared/keychain_vault.h"
#include "platform/netext/common/base64.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: store-device-key BASE64 GROUP\n");
        return 2;
    }
    auto bytes = kelvo::netext::base64Decode(argv[1]);
    if (!bytes) {
        std::fprintf(stderr, "store-device-key: not Base64\n");
        return 2;
    }
    kelvo::KeychainVault vault{std::string(argv[2])};
    auto written = vault.write(kelvo::KeychainVault::kPrivateKeyAccount, std::as_bytes(std::span(*bytes)));
    kelvo::keychain::secureZero(std::as_writable_bytes(std::span(*bytes)));
    if (!written) {
        std::fprintf(stderr, "store-device-key: the keychain refused the key\n");
        return 1;
    }
    return 0;
}
