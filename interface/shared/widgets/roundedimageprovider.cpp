/*
 * Serves resource images with rounded corners. The id's text before the first slash is the corner
 * radius and the rest is a resource path. The image is drawn through a rounded-rectangle clip onto
 * a transparent canvas of the requested or native size.
 */
#include "roundedimageprovider.h"

#include <QPainter>
#include <QPainterPath>

RoundedImageProvider::RoundedImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage RoundedImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const int slash = id.indexOf(QLatin1Char('/'));
    // With no slash, indexOf gives -1, so left(-1) and mid(0) both return the whole id. The radius
    // then parses to 0 and the path is the whole id.
    const qreal radius = id.left(slash).toDouble();
    const QImage source(QLatin1String(":/") + id.mid(slash + 1));
    if (source.isNull()) {
        if (size)
            *size = QSize();
        return {};
    }

    // An absent or empty requested size keeps the source's own size.
    const QSize target = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : source.size();
    if (size)
        *size = target;

    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), target), radius, radius);
    painter.setClipPath(clip);
    painter.drawImage(QRect(QPoint(0, 0), target),
                      source.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    return image;
}
