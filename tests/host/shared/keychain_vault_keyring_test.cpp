// Runs inside with-test-keyring.sh: a private bus with an unlocked keyring,
// and the default information file (default group equals the shared group,
// as host and tunnel process are built).
#include <gtest/gtest.h>

#include "host/shared/keychain_vault.h"
#include "host/shared/x25519_key.h"
#include "platform/bundle/bundle_info.h"

namespace kelvo {
namespace {

using keychain::SecretBytes;

// Every test starts from an empty keyring: SetUp clears it through the host vault and stops the
// test if that fails, printing the keychain status, or 0 when the error carries none.
class KeychainVaultKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto cleared = host_.clear();
    ASSERT_TRUE(cleared) << "keychain status " << cleared.error().statusCode().value_or(0);
  }

  KeychainVault host_;  // no group named, as the host creates it
};

// On an empty keyring both reads return nullopt and clear still succeeds. The first privateKey
// call creates a 32-byte key with the low three bits of byte 0 clear and the top two bits of byte
// 31 set to 01. A second call returns the same key.
TEST_F(KeychainVaultKeyringTest, EmptyKeyringThenFirstKey) {
  EXPECT_EQ(host_.read("session").value(), std::nullopt);
  EXPECT_EQ(host_.read("wireguard-private").value(), std::nullopt);
  EXPECT_TRUE(host_.clear());

  const auto created = host_.privateKey();
  ASSERT_TRUE(created);
  ASSERT_EQ(created->size(), 32u);
  const auto* k = reinterpret_cast<const unsigned char*>(created->data());
  EXPECT_EQ(k[0] & 0x07, 0);
  EXPECT_EQ(k[31] & 0xC0, 0x40);
  EXPECT_EQ(host_.privateKey().value(), *created);
  EXPECT_EQ(x25519PublicKeyBase64(created->span())->size(), kX25519KeyBase64Length);
}

TEST_F(KeychainVaultKeyringTest, ShortKeyIsUnavailableUntilRotated) {
  // A stored 31-byte key makes privateKey unavailable. Only rotate replaces it, after which
  // privateKey returns the rotated key.
  ASSERT_TRUE(host_.write("wireguard-private", SecretBytes(31).span()));
  EXPECT_EQ(host_.privateKey().error(), VaultError::unavailable());
  const auto rotated = host_.rotate();
  ASSERT_TRUE(rotated);
  EXPECT_EQ(host_.privateKey().value(), *rotated);
}

TEST_F(KeychainVaultKeyringTest, WriteReplacesAndClearRemovesBoth) {
  // The second write replaces the first, and clear removes both the session and the key created
  // just before it.
  ASSERT_TRUE(host_.write("session", SecretBytes::fromText("first").span()));
  ASSERT_TRUE(host_.write("session", SecretBytes::fromText("second").span()));
  EXPECT_EQ(host_.read("session").value(), SecretBytes::fromText("second"));
  ASSERT_TRUE(host_.privateKey());
  EXPECT_TRUE(host_.clear());
  EXPECT_EQ(host_.read("session").value(), std::nullopt);
  EXPECT_EQ(host_.read("wireguard-private").value(), std::nullopt);
}

// The vault naming the shared group from the bundle information reads the key the host vault
// created. Here the default group equals the shared group.
TEST_F(KeychainVaultKeyringTest, HostAndTunnelProcessSeeTheSameKey) {
  const auto group = bundle::BundleInfo::main().string(bundle::kKeychainAccessGroupKey);
  ASSERT_TRUE(group && !group->empty());
  const KeychainVault tunnel(*group);
  const auto key = host_.privateKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(tunnel.read("wireguard-private").value(), *key);
}

}  // namespace
}  // namespace kelvo
