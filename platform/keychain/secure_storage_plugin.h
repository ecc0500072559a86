#pragma once

#include <QObject>

#include "platform/channels/method_channel.h"
#include "platform/channels/plugin_registry.h"
#include "platform/keychain/keychain.h"

namespace kelvo::keychain {

// The host's secure storage: text values under text keys, each kept as a
// keychain item of the plugin's own service in the program's default access
// group. Served on the channel of secure_storage_protocol.h.
class SecureStoragePlugin : public QObject {
  Q_OBJECT
 public:
  // Registers the plugin on the registrar's messenger, backed by the user's
  // keyring.
  static void registerWith(channels::PluginRegistrar* registrar);
  // The same, backed by the given keychain (tests).
  static void registerWith(channels::PluginRegistrar* registrar, Keychain& keychain);

  SecureStoragePlugin(channels::BinaryMessenger* messenger, Keychain& keychain, QObject* parent);
  ~SecureStoragePlugin() override;

 private:
  void handle(const channels::MethodCall& call, const channels::MethodResult& result);
  void read(const QString& key, const channels::MethodResult& result);
  void write(const QString& key, const QString& value, const channels::MethodResult& result);
  void remove(const QString& key, const channels::MethodResult& result);
  void readAll(const channels::MethodResult& result);
  void removeAll(const channels::MethodResult& result);

  channels::MethodChannel channel_;
  Keychain& keychain_;
};

}  // namespace kelvo::keychain
