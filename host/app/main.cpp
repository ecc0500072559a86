/*
 * Starts the desktop application: picks the renderer, sets the application's identity, builds the
 * window with its channels and bridge, runs the shared interface entry point, then shows the
 * window and runs the event loop.
 */
#include "graphicsbackend.h"
#include "mainwindow.h"
#include "startupprobe.h"

#include "app/appentry.h"

#include <QGuiApplication>
#include <QIcon>

namespace {
constexpr auto kApplicationName = "KelvoVPN";
// The desktop entry's file name, without ".desktop", and the icon it names.
constexpr auto kDesktopFileName = "kelvovpn";
constexpr auto kWindowIcon = ":/desktop/kelvovpn.svg";
} // namespace

int main(int argc, char *argv[])
{
    // Runs before QGuiApplication exists, so the choice is made before any window can be created.
    chooseSceneGraphBackend();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QGuiApplication::setOrganizationName(QString::fromLatin1(kApplicationName));
    QGuiApplication::setQuitOnLastWindowClosed(true);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
    QGuiApplication::setWindowIcon(QIcon(QString::fromLatin1(kWindowIcon)));

    MainWindow window;
    window.setUp();
    installStartupProbe(&window);
    // A nonzero result from the interface entry ends the program with 1, and the window is never
    // shown.
    if (kelvo_app_main(&window, window.interfaceMessenger()) != 0)
        return 1;
    window.show();
    return QGuiApplication::exec();
}
