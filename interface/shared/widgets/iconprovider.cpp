/*
 * Serves one-colour icons to QML. The id is split at its last slash into an icon name and a
 * hexadecimal ARGB colour. The matching SVG from the icon folder is drawn into a transparent image
 * of the requested size, and its painted pixels are then recoloured.
 */
#include "iconprovider.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace {
constexpr int kDefaultSize = 24;
constexpr auto kIconFolder = ":/assets/icons/";
} // namespace

IconProvider::IconProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage IconProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const int slash = id.lastIndexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? id : id.left(slash);
    // With no slash the whole id is the name and the colour is black. Text that does not parse as
    // hex gives 0, a fully transparent colour.
    const QColor color = slash < 0 ? QColor(Qt::black)
                                   : QColor::fromRgba(id.mid(slash + 1).toUInt(nullptr, 16));

    // Each missing or non-positive dimension falls back to 24 on its own, so a request of 48x0
    // yields 48x24.
    const QSize target(requestedSize.width() > 0 ? requestedSize.width() : kDefaultSize,
                       requestedSize.height() > 0 ? requestedSize.height() : kDefaultSize);
    if (size)
        *size = target;

    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    QFile file(QLatin1String(kIconFolder) + name + QLatin1String(".svg"));
    // A missing or invalid icon still yields a blank image of the target size.
    if (!file.open(QIODevice::ReadOnly))
        return image;
    QSvgRenderer renderer(file.readAll());
    if (!renderer.isValid())
        return image;

    // Draw the glyph as a mask, then fill it with the wanted colour.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    // SourceIn keeps the fill only where the SVG painted, weighted by its alpha.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}
