/*
 * Decides whether the desktop prefers dark. update starts from the palette's guess and lets a
 * portal preference of 1 or 2 override it, emitting darkChanged only on change. The constructor
 * seeds the flag from the palette, watches application palette changes and asks the portal. It
 * subscribes to SettingChanged and reads the current value asynchronously, and both paths feed
 * setPortalPreference.
 */
#include "systemcolorscheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace {
constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr auto kAppearanceGroup = "org.freedesktop.appearance";
constexpr auto kColorSchemeKey = "color-scheme";
constexpr uint kPreferDark = 1;
constexpr uint kPreferLight = 2;
// Lightness runs 0 to 255: a window colour of lightness 40 counts as dark, 200 as light.
constexpr int kDarkLightnessLimit = 128;

// The portal wraps the value in one or two variants depending on its version.
uint unwrapPreference(QVariant value)
{
    // Loops because a variant may hold another variant. A value that converts to no number yields
    // 0, meaning no preference.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value.toUInt();
}
} // namespace

SystemColorScheme::SystemColorScheme(QObject *parent)
    : QObject(parent)
{
    m_dark = paletteIsDark();
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
    queryPortal();
}

bool SystemColorScheme::dark() const
{
    return m_dark;
}

void SystemColorScheme::setPortalPreference(uint preference)
{
    m_portalPreference = preference;
    update();
}

bool SystemColorScheme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange)
        update();
    return QObject::eventFilter(watched, event);
}

void SystemColorScheme::queryPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus only the palette decides.
    if (!bus.isConnected())
        return;
    bus.connect(kPortalService, kPortalPath, kSettingsInterface, "SettingChanged", this,
                SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                       kSettingsInterface, "Read");
    call << QString::fromLatin1(kAppearanceGroup) << QString::fromLatin1(kColorSchemeKey);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<QVariant> reply = *w;
        // A failed read, for example when no portal runs, leaves the preference at 0.
        if (!reply.isError())
            setPortalPreference(unwrapPreference(reply.value()));
        // deleteLater, because the watcher is still emitting this signal.
        w->deleteLater();
    });
}

void SystemColorScheme::onPortalSettingChanged(const QString &group, const QString &key,
                                               const QDBusVariant &value)
{
    if (group == QLatin1String(kAppearanceGroup) && key == QLatin1String(kColorSchemeKey))
        setPortalPreference(unwrapPreference(value.variant()));
}

void SystemColorScheme::update()
{
    bool dark = paletteIsDark();
    // Any other value, including 0, keeps the palette's answer.
    if (m_portalPreference == kPreferDark)
        dark = true;
    else if (m_portalPreference == kPreferLight)
        dark = false;
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit darkChanged();
}

bool SystemColorScheme::paletteIsDark()
{
    // With no GUI application there is no palette, so light is assumed.
    if (!qGuiApp)
        return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < kDarkLightnessLimit;
}
