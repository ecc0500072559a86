/*
 * Tests KeychainVault against an in-memory keychain backend that lets a test insert items directly
 * and force a status for one kind of operation: find, create, update or remove. The fixture's
 * keychain knows a default and a shared access group. store() and stored() put items into, and
 * read them from, the default group through the backend, bypassing the vault, so setup and
 * inspection never depend on the code under test. The tests cover the query shape, read outcomes,
 * write as update or create, the private key's creation and rotation, clear, and the mapping of
 * errors to diagnostics. They end with x25519PublicKeyBase64 against a known key pair.
 */
#include "host/shared/keychain_vault.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "host/shared/tunnel_payload.h"
#include "host/shared/x25519_key.h"
#include "platform/keychain/memory_keychain_backend.h"

namespace kelvo {
namespace {

using keychain::Accessibility;
using keychain::KeychainItem;
using keychain::MemoryKeychainBackend;
using keychain::SecretBytes;
using Operation = MemoryKeychainBackend::Operation;

constexpr const char* kDefaultGroup = "com.example.default";
constexpr const char* kSharedGroup = "com.example.shared";
// The status forced onto an operation in most failure cases.
constexpr keychain::OSStatus kLocked = keychain::errSecInteractionNotAllowed;

SecretBytes bytes(std::string_view text) { return SecretBytes::fromText(text); }

class KeychainVaultTest : public ::testing::Test {
 protected:
  // Absent data makes an item with no byte value, which read reports as unavailable. The
  // accessibility parameter lets the update test see whether write keeps it.
  void store(std::string_view account, std::optional<std::string_view> data,
             Accessibility accessible = Accessibility::whenUnlocked) {
    std::optional<SecretBytes> value;
    if (data) {
      value = bytes(*data);
    }
    backend_->insert(KeychainItem{std::string(KeychainVault::kService), std::string(account), kDefaultGroup,
                                  accessible, std::move(value)});
  }

  // Returns the item only when the backend finds exactly one in the default group; any failure
  // status or other count gives nullopt.
  std::optional<KeychainItem> stored(std::string_view account) {
    std::vector<KeychainItem> found;
    keychain::ItemFilter filter{std::string(KeychainVault::kService), std::string(account), {kDefaultGroup}};
    if (backend_->find(filter, true, 0, found) != keychain::errSecSuccess || found.size() != 1) {
      return std::nullopt;
    }
    return std::move(found.front());
  }

  std::shared_ptr<MemoryKeychainBackend> backend_ = std::make_shared<MemoryKeychainBackend>();
  // The keychain knows both groups. vault_ names none, so its new items land in the default group.
  keychain::Keychain keychain_{backend_, {kDefaultGroup, kSharedGroup}};
  KeychainVault vault_{std::nullopt, keychain_};
};

// An empty group text is treated like no group: only a non-empty name reaches accessGroup. Every
// query asks for a non-synchronizable generic password in the data protection keychain, with no
// accessibility or data set.
TEST_F(KeychainVaultTest, QueryNamesTheGroupOnlyWhenGiven) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt}, {"", std::nullopt}, {kSharedGroup, kSharedGroup}};
  for (const auto& [group, expected] : cases) {
    const KeychainVault vault(group, keychain_);
    const auto query = vault.query("session");
    EXPECT_EQ(query.itemClass, keychain::ItemClass::genericPassword);
    EXPECT_EQ(query.service, "com.ardentis.kelvovpn.v1");
    EXPECT_EQ(query.account, "session");
    EXPECT_EQ(query.synchronizable, false);
    EXPECT_EQ(query.accessGroup, expected);
    EXPECT_EQ(query.useDataProtectionKeychain, true);
    EXPECT_FALSE(query.accessible);
    EXPECT_FALSE(query.valueData);
  }
}

// A missing item is success with nullopt, not an error. A forced find status comes back as a
// status error with the same code, and forcing nullopt lifts the override for the later steps.
TEST_F(KeychainVaultTest, ReadOutcomes) {
  EXPECT_EQ(vault_.read("session").value(), std::nullopt);

  store("session", "token");
  EXPECT_EQ(vault_.read("session").value(), bytes("token"));

  backend_->forceStatus(Operation::find, kLocked);
  EXPECT_EQ(vault_.read("session").error(), VaultError::status(kLocked));
  backend_->forceStatus(Operation::find, std::nullopt);

  store("wireguard-private", std::nullopt);  // an item whose value is not bytes
  EXPECT_EQ(vault_.read("wireguard-private").error(), VaultError::unavailable());
}

// Writing over an existing item changes only its data: the afterFirstUnlock accessibility stays
// and no second item appears.
TEST_F(KeychainVaultTest, WriteReplacesDataOfAnExistingItemOnly) {
  store("session", "old", Accessibility::afterFirstUnlock);
  ASSERT_TRUE(vault_.write("session", bytes("new").span()));
  const auto item = stored("session");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->data, bytes("new"));
  EXPECT_EQ(item->accessible, Accessibility::afterFirstUnlock);
  EXPECT_EQ(backend_->size(), 1u);
}

// A new item gets afterFirstUnlockThisDeviceOnly and is stored in the default group, which a vault
// naming that group can read back.
TEST_F(KeychainVaultTest, WriteCreatesADeviceOnlyItemInTheDefaultGroup) {
  ASSERT_TRUE(vault_.write("session", bytes("token").span()));
  const auto item = stored("session");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->data, bytes("token"));
  EXPECT_EQ(item->accessible, Accessibility::afterFirstUnlockThisDeviceOnly);
  // The vault that names the shared group does not see the default group's item.
  EXPECT_EQ(KeychainVault(kSharedGroup, keychain_).read("session").value(), std::nullopt);
  EXPECT_EQ(KeychainVault(kDefaultGroup, keychain_).read("session").value(), bytes("token"));
}

// A fresh backend per case keeps one forced status from reaching the next case. Whichever
// operation is forced to fail, write returns that exact status and leaves nothing in the backend.
TEST_F(KeychainVaultTest, WriteFailures) {
  struct Case {
    Operation operation;
    keychain::OSStatus status;
  };
  for (const auto& [operation, status] : {Case{Operation::update, kLocked},
                                          Case{Operation::create, keychain::errSecDuplicateItem},
                                          Case{Operation::create, keychain::errSecNotAvailable}}) {
    auto backend = std::make_shared<MemoryKeychainBackend>();
    keychain::Keychain keychain(backend, {kDefaultGroup});
    backend->forceStatus(operation, status);
    EXPECT_EQ(KeychainVault(std::nullopt, keychain).write("session", bytes("x").span()).error(),
              VaultError::status(status));
    EXPECT_EQ(backend->size(), 0u);
  }
}

// The first call creates and stores the key, and the second returns the stored one rather than
// making another.
TEST_F(KeychainVaultTest, PrivateKeyIsCreatedOnceAndKept) {
  const auto first = vault_.privateKey();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 32u);
  const auto second = vault_.privateKey();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(stored("wireguard-private")->data, *first);
}

// store() writes through backend_, which is replaced here before the local keychain is built on
// it, so the local vault sees the item. A wrong length, 31 or 33 bytes, stays unavailable on
// repeated calls because privateKey never overwrites it; only rotate does.
TEST_F(KeychainVaultTest, PrivateKeyOfWrongLengthIsUnavailableUntilRotated) {
  for (const auto length : {31, 33}) {
    backend_ = std::make_shared<MemoryKeychainBackend>();
    keychain::Keychain keychain(backend_, {kDefaultGroup});
    const KeychainVault vault(std::nullopt, keychain);
    store("wireguard-private", std::string(static_cast<std::size_t>(length), 'k'));
    EXPECT_EQ(vault.privateKey().error(), VaultError::unavailable());
    EXPECT_EQ(vault.privateKey().error(), VaultError::unavailable());  // not repaired
    const auto rotated = vault.rotate();
    ASSERT_TRUE(rotated);
    EXPECT_EQ(vault.privateKey().value(), *rotated);
  }
}

// A failed find is returned as is. With find working and no key stored, a failed create is
// returned too instead of a key that was never saved.
TEST_F(KeychainVaultTest, PrivateKeyPropagatesKeychainFailures) {
  backend_->forceStatus(Operation::find, kLocked);
  EXPECT_EQ(vault_.privateKey().error(), VaultError::status(kLocked));
  backend_->forceStatus(Operation::find, std::nullopt);
  backend_->forceStatus(Operation::create, keychain::errSecNotAvailable);
  EXPECT_EQ(vault_.privateKey().error(), VaultError::status(keychain::errSecNotAvailable));
}

// Over 32 rotations each key has the low three bits of byte 0 clear, bit 7 of byte 31 clear and
// bit 6 set. Each differs from every earlier one and is what the backend now holds.
TEST_F(KeychainVaultTest, RotatedKeysAreClampedAndFresh) {
  std::vector<SecretBytes> seen;
  for (int i = 0; i < 32; ++i) {
    auto key = vault_.rotate();
    ASSERT_TRUE(key);
    ASSERT_EQ(key->size(), 32u);
    const auto* k = reinterpret_cast<const unsigned char*>(key->data());
    EXPECT_EQ(k[0] & 0x07, 0);
    EXPECT_EQ(k[31] & 0x80, 0);
    EXPECT_EQ(k[31] & 0x40, 0x40);
    for (const auto& earlier : seen) {
      EXPECT_FALSE(earlier == *key);
    }
    EXPECT_EQ(stored("wireguard-private")->data, *key);
    seen.push_back(std::move(*key));
  }
}

// Rotating over an existing key goes through update, so a forced update failure returns that
// status and leaves the old 32 bytes in place.
TEST_F(KeychainVaultTest, FailedRotateLeavesTheOldKey) {
  store("wireguard-private", std::string(32, 'k'));
  backend_->forceStatus(Operation::update, kLocked);
  EXPECT_EQ(vault_.rotate().error(), VaultError::status(kLocked));
  EXPECT_EQ(stored("wireguard-private")->data, bytes(std::string(32, 'k')));
}

// Clearing with nothing stored succeeds. With removal forced to fail, clear returns that status
// and the key item is still there afterwards.
TEST_F(KeychainVaultTest, ClearDeletesSessionThenKey) {
  EXPECT_TRUE(vault_.clear());  // nothing stored is fine
  store("session", "token");
  store("wireguard-private", std::string(32, 'k'));
  EXPECT_TRUE(vault_.clear());
  EXPECT_EQ(backend_->size(), 0u);

  store("session", "token");
  store("wireguard-private", std::string(32, 'k'));
  backend_->forceStatus(Operation::remove, kLocked);
  EXPECT_EQ(vault_.clear().error(), VaultError::status(kLocked));
  backend_->forceStatus(Operation::remove, std::nullopt);
  EXPECT_TRUE(stored("wireguard-private"));
}

// Only a status error yields a diagnostic: one os_status entry with the raw code. Unavailable and
// payload errors give nullopt.
TEST(KeychainVaultDiagnosticTest, OnlyStatusErrorsCarryDetails) {
  EXPECT_EQ(KeychainVault::diagnostic(VaultError::status(-25308)), (VaultDiagnostic{{"os_status", -25308}}));
  EXPECT_EQ(KeychainVault::diagnostic(VaultError::unavailable()), std::nullopt);
  EXPECT_EQ(KeychainVault::diagnostic(PayloadError::invalid), std::nullopt);
}

TEST(X25519KeyTest, PublicKeyOfKnownPrivateKey) {
  // RFC 7748, section 6.1: Alice's key pair.
  const std::array<unsigned char, 32> privateKey = {
      0x77, 0x07, 0x6d, 0x0a, 0x73, 0x18, 0xa5, 0x7d, 0x3c, 0x16, 0xc1, 0x72, 0x51, 0xb2, 0x66, 0x45,
      0xdf, 0x4c, 0x2f, 0x87, 0xeb, 0xc0, 0x99, 0x2a, 0xb1, 0x77, 0xfb, 0xa5, 0x1d, 0xb9, 0x2c, 0x2a};
  // The expected text has kX25519KeyBase64Length characters, and a 31-byte input gives nullopt
  // instead of a key.
  const auto encoded = x25519PublicKeyBase64(std::as_bytes(std::span(privateKey)));
  EXPECT_EQ(encoded, "hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=");
  EXPECT_EQ(encoded->size(), kX25519KeyBase64Length);
  EXPECT_EQ(x25519PublicKeyBase64(std::as_bytes(std::span(privateKey).first(31))), std::nullopt);
}

}  // namespace
}  // namespace kelvo
