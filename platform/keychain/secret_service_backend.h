#pragma once

#include <mutex>

#include "platform/keychain/keychain_backend.h"

namespace kelvo::keychain {

// Items in the user's default Secret Service collection (GNOME Keyring,
// KWallet), reached over the session bus. Each item carries its service,
// account and access group as attributes and its data as an
// application/octet-stream secret. Calls never prompt: a locked collection
// gives errSecInteractionNotAllowed, and with no bus, no service or no
// default collection every call gives errSecNotAvailable. There is no
// fallback store.
class SecretServiceBackend : public KeychainBackend {
 public:
  OSStatus find(const ItemFilter& filter, bool loadData, std::size_t limit,
                std::vector<KeychainItem>& found) override;
  OSStatus create(const KeychainItem& item, std::span<const std::byte> data) override;
  OSStatus update(const ItemFilter& filter, std::span<const std::byte> data) override;
  OSStatus remove(const ItemFilter& filter) override;

 private:
  // libsecret's synchronous calls share one connection; keep them in turn.
  std::mutex mutex_;
};

}  // namespace kelvo::keychain
