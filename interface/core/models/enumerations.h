#pragma once
// The enumerations the whole interface shares. Each has a fixed order: a
// value's position is its underlying number, and its text name is exactly
// its identifier ("everyday", "dark"). Text names of Persona and
// AppAppearance are stored as preferences, so they must never change.
//
// QML sees them through kelvo::ui::staticMetaObject (register it with
// qmlRegisterUncreatableMetaObject); the values are plain integers there.

#include <QMetaEnum>
#include <QObject>
#include <QString>

#include <optional>

namespace kelvo::ui {
Q_NAMESPACE

enum class EndpointState { comingSoon, preparing, notVerified, limitedAvailability, unavailable, mock };
Q_ENUM_NS(EndpointState)

enum class Persona { gaming, calls, privacy, everyday };
Q_ENUM_NS(Persona)

enum class AppAppearance { system, light, dark };
Q_ENUM_NS(AppAppearance)

enum class VpnPhase { disconnected, awaitingPermission, connecting, connected, switching, disconnecting, error };
Q_ENUM_NS(VpnPhase)

enum class LegalDocument { privacy, terms };
Q_ENUM_NS(LegalDocument)

enum class NoticeTone { information, warning, error };
Q_ENUM_NS(NoticeTone)

template <typename E>
QString textName(E value) {
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(value)));
}

// The value whose text name is exactly the given text (case counts); none for
// any other text. Qualified forms such as "Persona::gaming" match nothing.
template <typename E>
std::optional<E> fromTextName(const QString& name) {
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    for (int i = 0; i < meta.keyCount(); ++i) {
        if (name == QLatin1String(meta.key(i)))
            return E(meta.value(i));
    }
    return std::nullopt;
}

// The value at a position; none outside the enumeration.
template <typename E>
std::optional<E> fromPosition(int position) {
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    if (position < 0 || position >= meta.keyCount())
        return std::nullopt;
    return E(meta.value(position));
}

template <typename E>
int valueCount() {
    return QMetaEnum::fromType<E>().keyCount();
}

} // namespace kelvo::ui
