#pragma once

#include "platform/channels/method_channel.h"
#include "platform/preferences/preferences_store.h"

#include <memory>

namespace kelvo::preferences {

// The preferences store that talks to the host's PreferencesPlugin over the
// preferences channel. Failures arrive as channels::ChannelError (for
// example "wrong_type") or channels::NotImplementedError.
class PlatformPreferencesStore : public PreferencesStore {
  public:
    // Throws channels::MissingPluginError when the other end of the messenger
    // serves no preferences channel (the host registered no plugin).
    static std::shared_ptr<PlatformPreferencesStore> create(channels::BinaryMessenger* messenger);

    QFuture<std::optional<QString>> getString(const QString& key) override;
    QFuture<std::optional<bool>> getBool(const QString& key) override;
    QFuture<void> setString(const QString& key, const QString& value) override;
    QFuture<void> removeKeys(const QStringList& keys) override;

  private:
    explicit PlatformPreferencesStore(channels::BinaryMessenger* messenger);

    channels::MethodChannel channel_;
};

} // namespace kelvo::preferences
