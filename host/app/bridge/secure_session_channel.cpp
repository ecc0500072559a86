/*
 * Serves a method channel with two methods that read and write a session string in DeviceVault. A
 * read answers with the stored bytes as text, or null when nothing is stored or the bytes are not
 * valid UTF-8. A write accepts a map whose "value" is a string of at most 4096 UTF-8 bytes. Every
 * failure, malformed arguments included, is reported as the same secure-storage "unavailable"
 * error, with vault details only when the vault supplied them.
 */
#include "secure_session_channel.h"

#include "channel_errors.h"
#include "device_vault.h"

#include "platform/channels/method_channel.h"

#include <QStringDecoder>

namespace kelvo::bridge {
namespace {

const QString kChannelName = QStringLiteral("com.kelvovpn/secure");
const QString kValueKey = QStringLiteral("value");
// Counted in UTF-8 bytes after encoding, not in characters: 2048 two-byte characters reach the
// limit exactly.
constexpr qsizetype kMaxSessionBytes = 4096;

void unavailable(const channels::MethodResult& result, const QVariant& details = QVariant()) {
    result.error(errors::kSecureStorage, errors::kStorageUnavailableMessage, details);
}

// Stored bytes read back as text only when they are well-formed UTF-8.
QVariant sessionText(const QByteArray& bytes) {
    // Stateless: a sequence cut off at the end is an error, not pending input.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // Undecodable bytes answer null, the same answer as nothing stored.
    if (decoder.hasError())
        return QVariant();
    return text;
}

void readSession(DeviceVault& vault, const channels::MethodResult& result) {
    VaultResult<std::optional<QByteArray>> stored = vault.readSession();
    if (const auto* failure = std::get_if<VaultFailure>(&stored)) {
        unavailable(result, failure->details);
        return;
    }
    // Not a failure, so the variant holds the optional; an empty optional means nothing is stored.
    const std::optional<QByteArray>& bytes = std::get<std::optional<QByteArray>>(stored);
    result.success(bytes ? sessionText(*bytes) : QVariant());
}

void writeSession(DeviceVault& vault, const QVariant& arguments,
                  const channels::MethodResult& result) {
    // Errors in the arguments' shape carry no details, since the vault was never asked.
    if (arguments.typeId() != QMetaType::QVariantMap) {
        unavailable(result);
        return;
    }
    const QVariant value = arguments.toMap().value(kValueKey);
    if (value.typeId() != QMetaType::QString) {
        unavailable(result);
        return;
    }
    const QByteArray bytes = value.toString().toUtf8();
    // 4096 bytes pass; 4097 are refused before the vault is touched.
    if (bytes.size() > kMaxSessionBytes) {
        unavailable(result);
        return;
    }
    if (const std::optional<VaultFailure> failure = vault.writeSession(bytes)) {
        unavailable(result, failure->details);
        return;
    }
    result.success();
}

} // namespace

void registerSecureSessionChannel(channels::BinaryMessenger* messenger, QObject* owner,
                                  DeviceVault& vault) {
    QPointer<QObject> weakOwner(owner);
    // Only the owner is watched; the vault is captured by address.
    DeviceVault* vaultPtr = &vault;
    channels::MethodChannel(messenger, kChannelName)
        .setMethodCallHandler([weakOwner, vaultPtr](const channels::MethodCall& call,
                                                    channels::MethodResult result) {
            // Once the owner is gone, the call gets no reply of any kind.
            if (!weakOwner)
                return;
            if (call.method == QLatin1String("readSession"))
                readSession(*vaultPtr, result);
            else if (call.method == QLatin1String("writeSession"))
                writeSession(*vaultPtr, call.arguments, result);
            else
                result.notImplemented();
        });
}

} // namespace kelvo::bridge
