/*
 * Drives the secure storage plugin through a method channel over an in-process messenger link. The
 * plugin is backed by an in-memory keychain backend that the tests also fill and inspect directly.
 * SetUp registers the plugin factory with the host-side registry, and each test then calls methods
 * from the interface side and blocks on the reply. Failures are read back as the ChannelError that
 * the finished future rethrows, so tests can check error codes and OS status details.
 */
#include "platform/keychain/secure_storage_plugin.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/channels/messenger_link.h"
#include "platform/keychain/memory_keychain_backend.h"
#include "platform/keychain/secure_storage_protocol.h"
#include "qt_test_support.h"

namespace kelvo::keychain {
namespace {

namespace protocol = secure_storage;
using channels::ChannelError;
using channels::MessengerLink;
using channels::MethodChannel;
using channels::PluginRegistrar;
using channels::PluginRegistry;
using kelvo::testing::waitFor;

class SecureStoragePluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory captures this; registry_ is declared after keychain_, so it is destroyed first
    // and never outlives the keychain it was given.
    registry_.registerPlugin(protocol::kPluginName,
                             [this](PluginRegistrar* r) { SecureStoragePlugin::registerWith(r, keychain_); });
  }

  // Blocks until the reply arrives; a timeout is recorded as a test failure rather than aborting
  // the test.
  QVariant call(const char* method, const QVariantMap& arguments = {}) {
    auto future = channel_.call(QString::fromLatin1(method), arguments);
    EXPECT_TRUE(waitFor(future));
    return future.result();
  }

  // The error a call fails with.
  channels::ErrorInfo failure(const char* method, const QVariantMap& arguments = {}) {
    auto future = channel_.call(QString::fromLatin1(method), arguments);
    EXPECT_TRUE(waitFor(future));
    try {
      // waitForFinished rethrows the error the call failed with. A successful call returns
      // normally and falls through to the reported failure.
      future.waitForFinished();
    } catch (const ChannelError& error) {
      return error.info();
    }
    ADD_FAILURE() << method << " did not fail";
    return {};
  }

  // Declaration order matters: keychain_ is built from backend_, and registry_ and channel_ from
  // the two sides of link_, so each member must follow what it uses.
  std::shared_ptr<MemoryKeychainBackend> backend_ = std::make_shared<MemoryKeychainBackend>();
  Keychain keychain_{backend_, {"com.example.default"}};
  MessengerLink link_;
  PluginRegistry registry_{link_.hostSide()};
  MethodChannel channel_{link_.interfaceSide(), QString::fromLatin1(protocol::kChannel)};
};

TEST_F(SecureStoragePluginTest, StoresTextValuesAsOwnKeychainItems) {
  EXPECT_EQ(call(protocol::kRead, {{"key", "token"}}), QVariant());
  EXPECT_EQ(call(protocol::kReadAll), QVariant(QVariantMap{}));

  call(protocol::kWrite, {{"key", "token"}, {"value", "första"}});
  call(protocol::kWrite, {{"key", "token"}, {"value", "zweite ✓"}});
  call(protocol::kWrite, {{"key", "empty"}, {"value", ""}});
  EXPECT_EQ(call(protocol::kRead, {{"key", "token"}}), QVariant("zweite ✓"));
  EXPECT_EQ(call(protocol::kReadAll), QVariant(QVariantMap{{"token", "zweite ✓"}, {"empty", ""}}));
  // Rewriting a key replaces its item and the empty value is still stored, so writes to two
  // distinct keys leave exactly two items.
  EXPECT_EQ(backend_->size(), 2u);

  // Items of other services are neither listed nor deleted.
  backend_->insert(KeychainItem{"com.ardentis.kelvovpn.v1", "session", "com.example.default",
                                Accessibility::whenUnlocked, SecretBytes::fromText("x")});
  call(protocol::kDelete, {{"key", "token"}});
  // Deleting a key that was never written must complete without an error.
  call(protocol::kDelete, {{"key", "never-written"}});
  EXPECT_EQ(call(protocol::kReadAll), QVariant(QVariantMap{{"empty", ""}}));
  call(protocol::kDeleteAll);
  EXPECT_EQ(call(protocol::kReadAll), QVariant(QVariantMap{}));
  // deleteAll leaves the item of the other service in place, so exactly one item remains.
  EXPECT_EQ(backend_->size(), 1u);
}

TEST_F(SecureStoragePluginTest, Failures) {
  // A missing key, an empty key and a non-text value are each rejected as bad arguments.
  EXPECT_EQ(failure(protocol::kRead).code, protocol::kBadArguments);
  EXPECT_EQ(failure(protocol::kRead, {{"key", ""}}).code, protocol::kBadArguments);
  EXPECT_EQ(failure(protocol::kWrite, {{"key", "k"}, {"value", 5}}).code, protocol::kBadArguments);

  backend_->insert(KeychainItem{protocol::kService, "binary", "com.example.default", Accessibility::whenUnlocked,
                                SecretBytes::fromText("\xff\xfe")});
  // An item under the plugin's own service whose bytes the plugin cannot return as text fails with
  // kWrongType instead of being returned.
  EXPECT_EQ(failure(protocol::kRead, {{"key", "binary"}}).code, protocol::kWrongType);

  // Forcing the backend's find to return a status makes readAll fail with the generic keychain
  // error, carrying the raw OS status as a 64-bit number under os_status.
  backend_->forceStatus(MemoryKeychainBackend::Operation::find, errSecInteractionNotAllowed);
  const auto locked = failure(protocol::kReadAll);
  EXPECT_EQ(locked.code, protocol::kKeychainError);
  EXPECT_EQ(locked.details, QVariant(QVariantMap{{"os_status", qint64(errSecInteractionNotAllowed)}}));
  // A forced status on update likewise surfaces in the details of a failing write.
  backend_->forceStatus(MemoryKeychainBackend::Operation::update, errSecNotAvailable);
  EXPECT_EQ(failure(protocol::kWrite, {{"key", "k"}, {"value", "v"}}).details,
            QVariant(QVariantMap{{"os_status", qint64(errSecNotAvailable)}}));
}

}  // namespace
}  // namespace kelvo::keychain
