#include "graphicsbackend.h"
#include "mainwindow.h"
#include "startupprobe.h"

#include "app/appentry.h"

#include <QGuiApplication>

namespace {
constexpr auto kApplicationName = "KelvoVPN";
} // namespace

int main(int argc, char *argv[])
{
    chooseSceneGraphBackend();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QGuiApplication::setOrganizationName(QString::fromLatin1(kApplicationName));
    QGuiApplication::setQuitOnLastWindowClosed(true);

    MainWindow window;
    window.setUp();
    installStartupProbe(&window);
    if (kelvo_app_main(&window, window.interfaceMessenger()) != 0)
        return 1;
    window.show();
    return QGuiApplication::exec();
}
