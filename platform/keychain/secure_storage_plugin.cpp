/*
 * Answers the secure storage channel by turning each method call into queries on the injected
 * Keychain. handle checks the arguments and dispatches to one operation per method. Every
 * operation builds its query with itemQuery, so each item it touches is a generic password of the
 * protocol's service, with no synchronization and the key as the account. Results go back through
 * the MethodResult: a value or null on success, or an error with one of the protocol's codes. The
 * plugin holds only the channel and a reference to the keychain, which must outlive it.
 */
#include "platform/keychain/secure_storage_plugin.h"

#include <QStringDecoder>
#include <QVariantMap>

#include "platform/keychain/secure_storage_protocol.h"

namespace kelvo::keychain {
namespace {

namespace protocol = secure_storage;
using channels::MethodCall;
using channels::MethodResult;

// Without a key the query names no account, so it matches every item of the service; readAll and
// removeAll rely on that.
ItemQuery itemQuery(const std::optional<QString>& key) {
  ItemQuery query;
  query.itemClass = ItemClass::genericPassword;
  query.service = protocol::kService;
  if (key) {
    query.account = key->toStdString();
  }
  query.synchronizable = false;
  return query;
}

// Reports a failed keychain call with its raw status, both in the message and as the integer
// detail the protocol names.
void keychainError(const MethodResult& result, OSStatus status) {
  result.error(QString::fromLatin1(protocol::kKeychainError),
               QStringLiteral("The keychain refused the request (status %1).").arg(status),
               QVariantMap{{QString::fromLatin1(protocol::kStatusDetail), qint64(status)}});
}

// Stored bytes as text, or nothing when they are not UTF-8.
std::optional<QString> textOf(const SecretBytes& bytes) {
  // Stateless decoding reads the bytes in one piece. Any invalid sequence sets the error flag, and
  // then the whole value becomes nothing rather than text with replacement characters.
  auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
  if (decoder.hasError()) {
    return std::nullopt;
  }
  return text;
}

bool isText(const QVariant& value) { return value.typeId() == QMetaType::QString; }

}  // namespace

void SecureStoragePlugin::registerWith(channels::PluginRegistrar* registrar) {
  registerWith(registrar, Keychain::system());
}

void SecureStoragePlugin::registerWith(channels::PluginRegistrar* registrar, Keychain& keychain) {
  // The registrar becomes the plugin's Qt parent, which owns it and later deletes it; no other
  // pointer to the plugin is kept.
  new SecureStoragePlugin(registrar->messenger(), keychain, registrar);
}

SecureStoragePlugin::SecureStoragePlugin(channels::BinaryMessenger* messenger, Keychain& keychain, QObject* parent)
    : QObject(parent), channel_(messenger, QString::fromLatin1(protocol::kChannel)), keychain_(keychain) {
  channel_.setMethodCallHandler([this](const MethodCall& call, MethodResult result) { handle(call, result); });
}

// Clearing the handler stops the channel from calling into this object after it is destroyed.
SecureStoragePlugin::~SecureStoragePlugin() { channel_.setMethodCallHandler({}); }

void SecureStoragePlugin::handle(const MethodCall& call, const MethodResult& result) {
  // Arguments that are not a map give an empty map. The key methods then fail with bad_arguments,
  // and readAll and deleteAll ignore them.
  const QVariantMap arguments = call.arguments.toMap();
  const QVariant key = arguments.value(QString::fromLatin1(protocol::kKeyArgument));
  // An empty string counts as no key, so read, write and delete all reject it.
  const bool hasKey = isText(key) && !key.toString().isEmpty();
  const auto badArguments = [&](const char* what) {
    result.error(QString::fromLatin1(protocol::kBadArguments),
                 QStringLiteral("%1 needs %2.").arg(call.method, QLatin1String(what)));
  };

  if (call.method == QLatin1String(protocol::kRead)) {
    return hasKey ? read(key.toString(), result) : badArguments("a text key");
  }
  if (call.method == QLatin1String(protocol::kWrite)) {
    const QVariant value = arguments.value(QString::fromLatin1(protocol::kValueArgument));
    return hasKey && isText(value) ? write(key.toString(), value.toString(), result)
                                   : badArguments("a text key and a text value");
  }
  if (call.method == QLatin1String(protocol::kDelete)) {
    return hasKey ? remove(key.toString(), result) : badArguments("a text key");
  }
  if (call.method == QLatin1String(protocol::kReadAll)) {
    return readAll(result);
  }
  if (call.method == QLatin1String(protocol::kDeleteAll)) {
    return removeAll(result);
  }
  result.notImplemented();
}

void SecureStoragePlugin::read(const QString& key, const MethodResult& result) {
  auto query = itemQuery(key);
  query.returnData = true;
  std::vector<KeychainItem> found;
  const auto status = keychain_.copyMatching(query, &found);
  // A missing key is not an error: the caller gets a null success.
  if (status == errSecItemNotFound) {
    result.success();
    return;
  }
  if (status != errSecSuccess) {
    return keychainError(result, status);
  }
  // A match without data, or with bytes that are not UTF-8, is reported as wrong_type instead of
  // being returned.
  const auto text = found.empty() || !found.front().data ? std::nullopt : textOf(*found.front().data);
  if (!text) {
    result.error(QString::fromLatin1(protocol::kWrongType),
                 QStringLiteral("The value stored under \"%1\" is not text.").arg(key));
    return;
  }
  result.success(*text);
}

void SecureStoragePlugin::write(const QString& key, const QString& value, const MethodResult& result) {
  QByteArray utf8 = value.toUtf8();
  ItemQuery change;
  // The UTF-8 bytes become the item's data, and the temporary QByteArray is wiped right after.
  change.valueData = SecretBytes(std::as_bytes(std::span(utf8.constData(), std::size_t(utf8.size()))));
  secureZero(std::as_writable_bytes(std::span(utf8.data(), std::size_t(utf8.size()))));

  // Updating first keeps an existing item's other attributes. Only when no item has the key is a
  // new one added, accessible after the first unlock and bound to this device.
  auto status = keychain_.update(itemQuery(key), change);
  if (status == errSecItemNotFound) {
    auto attributes = itemQuery(key);
    attributes.valueData = std::move(change.valueData);
    attributes.accessible = Accessibility::afterFirstUnlockThisDeviceOnly;
    status = keychain_.add(attributes);
  }
  if (status != errSecSuccess) {
    return keychainError(result, status);
  }
  result.success();
}

void SecureStoragePlugin::remove(const QString& key, const MethodResult& result) {
  const auto status = keychain_.remove(itemQuery(key));
  // Deleting a key that is not stored succeeds, so repeating a delete is harmless.
  if (status != errSecSuccess && status != errSecItemNotFound) {
    return keychainError(result, status);
  }
  result.success();
}

void SecureStoragePlugin::readAll(const MethodResult& result) {
  auto query = itemQuery(std::nullopt);
  query.returnAttributes = true;
  query.returnData = true;
  query.matchLimit = MatchLimit::all;
  std::vector<KeychainItem> found;
  const auto status = keychain_.copyMatching(query, &found);
  if (status != errSecSuccess && status != errSecItemNotFound) {
    return keychainError(result, status);
  }
  QVariantMap values;
  for (const auto& item : found) {
    const auto text = item.data ? textOf(*item.data) : std::nullopt;
    // A single item that is not text fails the whole call with wrong_type naming its key; no
    // partial map is sent.
    if (!text) {
      result.error(QString::fromLatin1(protocol::kWrongType),
                   QStringLiteral("The value stored under \"%1\" is not text.").arg(QString::fromStdString(item.account)));
      return;
    }
    values.insert(QString::fromStdString(item.account), *text);
  }
  result.success(values);
}

void SecureStoragePlugin::removeAll(const MethodResult& result) {
  // The query has no account, so this deletes every item of the service at once.
  const auto status = keychain_.remove(itemQuery(std::nullopt));
  if (status != errSecSuccess && status != errSecItemNotFound) {
    return keychainError(result, status);
  }
  result.success();
}

}  // namespace kelvo::keychain
