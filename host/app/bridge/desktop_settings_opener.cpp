#include "desktop_settings_opener.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace kelvo::bridge {
namespace {

struct SettingsCommand {
    const char* program;
    const char* argument; // nullptr when the program takes none
};

// Fixed programs and arguments only: nothing from outside reaches the command.
constexpr SettingsCommand kSettingsCommands[] = {
    {"gnome-control-center", "network"},
    {"systemsettings", "kcm_networkmanagement"},
    {"nm-connection-editor", nullptr},
};

} // namespace

void DesktopSettingsOpener::openNetworkSettings() {
    for (const SettingsCommand& command : kSettingsCommands) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(command.program));
        if (program.isEmpty())
            continue;
        QStringList arguments;
        if (command.argument)
            arguments << QString::fromLatin1(command.argument);
        QProcess::startDetached(program, arguments);
        return;
    }
}

} // namespace kelvo::bridge
