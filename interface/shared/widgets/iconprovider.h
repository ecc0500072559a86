#pragma once

#include <QQuickImageProvider>

// Renders a bundled outlined icon in one colour.
// Source form: "image://kelvoicon/<name>/<AARRGGBB>", where <name> is a
// Material Design Icons name listed in icon-names.txt.
class IconProvider : public QQuickImageProvider
{
public:
    static constexpr auto kProviderId = "kelvoicon";

    IconProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
