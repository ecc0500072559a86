/*
 * Implements the preferences store as a client of the host's preferences plugin. Each operation
 * sends one method call over the preferences channel with a map of arguments, then turns the reply
 * future into the typed result. Reads check that the reply has the requested form before
 * unwrapping it, while writes and removals discard the reply. Instances come only from create,
 * which first checks that the peer serves the channel.
 */
#include "platform/preferences/platform_preferences_store.h"

#include "platform/preferences/preferences_protocol.h"

namespace kelvo::preferences {
namespace {

using channels::ChannelError;

// The plugin already refuses values of the wrong form; this guards against a
// reply that is not what was asked for.
template <typename T>
std::optional<T> expectForm(const QVariant& reply, QMetaType::Type form, const QString& key) {
    // An invalid reply is the null the plugin returns for an absent key, and it becomes an empty
    // optional.
    if (!reply.isValid())
        return std::nullopt;
    // A reply of another type, for example a flag when text was asked for, is thrown as a
    // wrong_type ChannelError inside the continuation, which fails the returned future.
    if (reply.typeId() != form) {
        throw ChannelError({QString::fromLatin1(protocol::kWrongType),
                            QStringLiteral("The value stored under \"%1\" has another form.").arg(key),
                            QVariant()});
    }
    return reply.value<T>();
}

QVariantMap keyArgument(const QString& key) { return {{QString::fromLatin1(protocol::kKeyArgument), key}}; }

} // namespace

std::shared_ptr<PlatformPreferencesStore> PlatformPreferencesStore::create(channels::BinaryMessenger* messenger) {
    const QString channel = QString::fromLatin1(protocol::kChannel);
    // Checking for a handler up front makes a host without the plugin fail once, at creation,
    // instead of on every later call.
    if (!messenger || !messenger->peerHasMessageHandler(channel))
        throw channels::MissingPluginError(channel);
    return std::shared_ptr<PlatformPreferencesStore>(new PlatformPreferencesStore(messenger));
}

PlatformPreferencesStore::PlatformPreferencesStore(channels::BinaryMessenger* messenger)
    : channel_(messenger, QString::fromLatin1(protocol::kChannel)) {}

QFuture<std::optional<QString>> PlatformPreferencesStore::getString(const QString& key) {
    return channel_.call(QString::fromLatin1(protocol::kGetString), keyArgument(key))
        .then([key](const QVariant& reply) { return expectForm<QString>(reply, QMetaType::QString, key); });
}

QFuture<std::optional<bool>> PlatformPreferencesStore::getBool(const QString& key) {
    return channel_.call(QString::fromLatin1(protocol::kGetBool), keyArgument(key))
        .then([key](const QVariant& reply) { return expectForm<bool>(reply, QMetaType::Bool, key); });
}

QFuture<void> PlatformPreferencesStore::setString(const QString& key, const QString& value) {
    QVariantMap arguments = keyArgument(key);
    arguments.insert(QString::fromLatin1(protocol::kValueArgument), value);
    return channel_.call(QString::fromLatin1(protocol::kSetString), arguments).then([](const QVariant&) {});
}

QFuture<void> PlatformPreferencesStore::removeKeys(const QStringList& keys) {
    // The keys go out as a QVariantList, which is the exact type the plugin checks the keys
    // argument against.
    const QVariantMap arguments{{QString::fromLatin1(protocol::kKeysArgument), QVariant(keys).toList()}};
    return channel_.call(QString::fromLatin1(protocol::kRemoveKeys), arguments).then([](const QVariant&) {});
}

} // namespace kelvo::preferences
