#pragma once

#include <QObject>
#include <QQmlEngine>

#include <QDBusVariant>

// Whether the desktop prefers a dark colour scheme.
//
// Qt 6.4 has no colour-scheme query of its own, so two sources are read:
// the freedesktop settings portal ("org.freedesktop.appearance" /
// "color-scheme": 1 prefers dark, 2 prefers light) over the session bus,
// which GNOME, KDE and others answer and which reports later changes; and,
// when the portal gives no preference, the lightness of the application
// palette's window colour, which desktop platform themes set from the
// desktop's scheme. The portal is asked asynchronously so start-up never
// waits for the bus.
class SystemColorScheme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)

public:
    explicit SystemColorScheme(QObject *parent = nullptr);

    bool dark() const;

    // 0 no preference, 1 prefer dark, 2 prefer light (the portal's values).
    void setPortalPreference(uint preference);

signals:
    void darkChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onPortalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void queryPortal();
    void update();
    static bool paletteIsDark();

    uint m_portalPreference = 0;
    bool m_dark = false;
};
