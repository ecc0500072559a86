// Renders one SVG file to a PNG of a fixed pixel size. Used at build time to
// turn the flag sources into the bitmaps the interface ships.
//
//   kelvo_svg_to_png <input.svg> <output.png> <width> <height>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {

constexpr int kMaxSide = 4096;

int fail(const char *message, const char *detail)
{
    std::fprintf(stderr, "kelvo_svg_to_png: %s %s\n", message, detail);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5)
        return fail("usage:", "<input.svg> <output.png> <width> <height>");

    // Painting needs a GUI application; the build machine has no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    bool widthOk = false;
    bool heightOk = false;
    const int width = QString::fromLocal8Bit(argv[3]).toInt(&widthOk);
    const int height = QString::fromLocal8Bit(argv[4]).toInt(&heightOk);
    if (!widthOk || !heightOk || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return fail("invalid size", argv[3]);

    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid())
        return fail("cannot read", argv[1]);

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, width, height));
    }
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG"))
        return fail("cannot write", argv[2]);
    return 0;
}
