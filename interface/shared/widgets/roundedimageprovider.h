#pragma once

#include <QQuickImageProvider>

// Serves a bundled image clipped to a rounded rectangle, so small tiles get
// round corners without shader effects.
// Source form: "image://kelvorounded/<radius>/<resource path>", the radius in
// pixels of the requested size, e.g. "image://kelvorounded/12/assets/flags/gb.png".
class RoundedImageProvider : public QQuickImageProvider
{
public:
    static constexpr auto kProviderId = "kelvorounded";

    RoundedImageProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
