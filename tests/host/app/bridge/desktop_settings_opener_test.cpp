/*
 * Tests which network settings tool DesktopSettingsOpener launches by replacing PATH with a
 * temporary folder of fake tools. Each fake is a shell script that writes its name and arguments
 * into one record file, so the test can read back which tool ran and with what. An empty folder
 * checks that finding no tool is silently skipped.
 */
#include "desktop_settings_opener.h"

#include "qt_test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvo::bridge {
namespace {

// A PATH holding only the given fake tools, each recording its arguments.
class FakeDesktop {
public:
    explicit FakeDesktop(std::initializer_list<const char*> tools) : savedPath_(qgetenv("PATH")) {
        for (const char* tool : tools) {
            QFile script(dir_.filePath(QString::fromLatin1(tool)));
            script.open(QIODevice::WriteOnly);
            // %1 is the tool name and %2 the record path; each run overwrites the record.
            script.write(QStringLiteral("#!/bin/sh\necho \"%1 $*\" > %2\n")
                             .arg(QString::fromLatin1(tool), record())
                             .toUtf8());
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // PATH holds only this folder, so no real tool can be found; the destructor restores the
        // saved value.
        qputenv("PATH", dir_.path().toLocal8Bit());
    }
    ~FakeDesktop() { qputenv("PATH", savedPath_); }

    QString record() const { return dir_.filePath(QStringLiteral("opened")); }
    QString opened() const {
        QFile file(record());
        // Polls until the record exists and is non-empty, and returns an empty string if it never
        // appears in time.
        if (!kelvo::testing::waitUntil([&] { return file.exists() && file.size() > 0; }))
            return QString();
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).trimmed();
    }

private:
    QTemporaryDir dir_;
    QByteArray savedPath_;
};

TEST(DesktopSettingsOpenerTest, OpensTheFirstInstalledNetworkSettingsTool) {
    struct Case {
        std::initializer_list<const char*> installed;
        const char* expected;
    };
    const Case cases[] = {
        {{"gnome-control-center", "nm-connection-editor"}, "gnome-control-center network"},
        {{"systemsettings", "nm-connection-editor"}, "systemsettings kcm_networkmanagement"},
        {{"nm-connection-editor"}, "nm-connection-editor"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh desktop, with its own folder, PATH and record file.
        FakeDesktop desktop(c.installed);
        DesktopSettingsOpener().openNetworkSettings();
        EXPECT_EQ(desktop.opened(), QString::fromLatin1(c.expected));
    }
}

TEST(DesktopSettingsOpenerTest, NothingInstalledIsNotAnError) {
    FakeDesktop desktop({});
    DesktopSettingsOpener().openNetworkSettings();
    EXPECT_FALSE(QFile::exists(desktop.record()));
}

} // namespace
} // namespace kelvo::bridge
