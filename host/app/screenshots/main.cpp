// Renders every screen of the interface, light and dark, at two widths, into
// PNG files: kelvo_screenshots OUTPUT_FOLDER [SCENE...]
#include "graphicsbackend.h"
#include "mainwindow.h"
#include "scenedriver.h"
#include "scenes.h"

#include <QDir>
#include <QCursor>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>

#include <cstdio>

namespace {
// Each scene yields 2 appearances × 2 widths = 4 images, named NAME-APPEARANCE-WIDTH.png, for
// example NAME-dark-600.png.
constexpr int kWidths[] = { 600, 1100 };
constexpr auto kAppearances = { "light", "dark" };
constexpr int kHeight = 900;
// Polled in 50 ms steps, so at most 100 checks.
constexpr int kStartTimeoutMs = 5000;
constexpr int kStepSettleMs = 350;
constexpr int kGrabSettleMs = 700;

// Keeps the event loop running between checks, so the interface can finish starting while this
// waits.
bool waitUntilInitialized(QObject *controller)
{
    for (int waited = 0; waited < kStartTimeoutMs; waited += 50) {
        if (controller->property("initialized").toBool())
            return true;
        SceneDriver::settle(50);
    }
    return false;
}

bool render(const Scene &scene, const QString &appearance, int width, const QString &file,
            const QString &preferencesFile)
{
    // Deleting the preferences file gives each render a clean start, so a choice saved in one
    // render, such as the dark appearance, does not carry into the next.
    QFile::remove(preferencesFile);
    MainWindow window(preferencesFile);
    window.setUp();
    kelvo::InterfaceHandles handles;
    // The handles that startInterface fills in are what the driver uses to publish status.
    if (!kelvo::startInterface(&window, window.interfaceMessenger(), &handles))
        return false;
    SceneDriver sceneDriver(&window, handles);
    SceneDriver *driver = &sceneDriver;
    // Exposed as "driver" so that step expressions and their helper functions can call back into
    // the driver.
    window.engine()->rootContext()->setContextProperty(QStringLiteral("driver"), driver);
    window.resize(width, kHeight);
    window.show();
    if (!waitUntilInitialized(handles.controller)) {
        std::fprintf(stderr, "%s: the interface did not finish starting\n", qPrintable(scene.name));
        return false;
    }
    if (appearance == QLatin1String("dark"))
        driver->run(QStringLiteral("controller.startSetAppearance(2)"));
    SceneDriver::settle(kStepSettleMs);
    bool ok = true;
    for (const QString &step : scene.steps) {
        // run goes first, so a failed step still lets the later steps run; the image is still
        // written, but the result is false.
        ok = driver->run(step) && ok;
        SceneDriver::settle(kStepSettleMs);
    }
    SceneDriver::settle(kGrabSettleMs);
    const QImage image = window.grabWindow();
    if (image.isNull() || !image.save(file)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    // A render whose image was written still counts as failed if any step failed.
    return ok;
}
} // namespace

int main(int argc, char *argv[])
{
    // Render the way the product does on this machine.
    chooseSceneGraphBackend();
    QGuiApplication app(argc, argv);
    // The X server starts with its pointer in the middle of the screen, over
    // the window; park it in the far corner so no row shows a hover tint.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        QCursor::setPos(screen, screen->geometry().bottomRight());
    // Drops the program name; what remains is the output folder, then any scene names.
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: kelvo_screenshots OUTPUT_FOLDER [SCENE...]\n");
        // Exit code 2 means bad usage; 1 means at least one render failed.
        return 2;
    }
    const QDir out(arguments.first());
    QDir().mkpath(out.path());
    const QStringList only = arguments.mid(1);

    // One scratch folder holds a single preferences file, reused and cleared by every render.
    QTemporaryDir scratch;
    const QString preferencesFile = scratch.filePath(QStringLiteral("preferences.json"));
    int failures = 0;
    for (const Scene &scene : allScenes()) {
        // When names are given, only those scenes are rendered; a name that matches no scene is
        // silently ignored.
        if (!only.isEmpty() && !only.contains(scene.name))
            continue;
        for (const char *appearance : kAppearances) {
            for (int width : kWidths) {
                const QString file = out.filePath(QStringLiteral("%1-%2-%3.png")
                                                      .arg(scene.name, QLatin1String(appearance))
                                                      .arg(width));
                if (!render(scene, QLatin1String(appearance), width, file, preferencesFile))
                    ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
