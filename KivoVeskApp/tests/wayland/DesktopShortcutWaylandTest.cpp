#include "KivoVeskApp/CaptureFlow/GnomeCustomShortcuts.h"
#include "KivoVeskApp/CaptureFlow/VeskDesktopShortcuts.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/GnomeRemoteInput.h"
#include "testsupport/PeerRequirement.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

using namespace kivo;

namespace {

bool desktopShortcutBusNameOwned(const QString& name)
{
    QProcess call;
    call.start("gdbus", { "call", "--session", "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus", "-m",
                            "org.freedesktop.DBus.NameHasOwner", name });
    return call.waitForFinished(10000) && call.readAllStandardOutput().contains("true");
}

struct DesktopShortcutProcess {
    QProcess process;
    QByteArray output;
    ~DesktopShortcutProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
    bool said(const QByteArray& text)
    {
        output += process.readAll();
        return output.contains(text);
    }
};

}

// The whole way of a GNOME Wayland shortcut: the app's own code writes GNOME's
// custom shortcut, GNOME's media-keys daemon takes the key from the shell, a
// key press on the compositor runs `kivo-vesk-send capture area`, and that
// sender hands the request to the app running on Wayland, which logs it.
TEST(DesktopShortcutWayland, GnomesOwnShortcutStartsACaptureInTheRunningApp)
{
    SKIP_OR_FAIL_WITHOUT_PEER(std::getenv("KIVO_WAYLAND_SESSION") != nullptr, "the headless GNOME session (scripts/wayland-session)");
    SKIP_OR_FAIL_WITHOUT_PEER(std::filesystem::exists("/usr/libexec/gsd-media-keys"), "gsd-media-keys (gnome-settings-daemon)");
    // The app, as scripts/wayland-session hands it over (copied where this user can run it).
    const char* extra = std::getenv("KIVO_WAYLAND_EXTRA_PROGRAMS");
    const std::string program = extra ? QString::fromUtf8(extra).section(':', 0, 0).toStdString() : std::string();
    ASSERT_FALSE(program.empty()) << "KIVO_WAYLAND_EXTRA_PROGRAMS names no program (the test's CMake entry sets it)";
    ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program << " cannot be run by this session's user";
    // The session's processes share one settings file, as a desktop's do:
    // GNOME's media-keys daemon reads what the app's code writes.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    DesktopShortcutProcess app;
    QProcessEnvironment appEnvironment = environment;
    appEnvironment.insert("QT_QPA_PLATFORM", "wayland");
    app.process.setProcessEnvironment(appEnvironment);
    app.process.setProcessChannelMode(QProcess::MergedChannels);
    app.process.start(QString::fromStdString(program), {});
    ASSERT_TRUE(app.process.waitForStarted(10000));
    ASSERT_TRUE(test::waitWithEvents([] { return desktopShortcutBusNameOwned("dev.kivo.KivoVesk"); }, 60000))
        << "the app did not take its bus name: " << app.process.readAll().toStdString();

    VeskDesktopShortcut area { "capture-area", { "capture", "area" }, "Capture Area", HotKey { 21, HotKey::commandBit | HotKey::shiftBit } };
    ASSERT_TRUE(VeskDesktopShortcuts::add(program, { area }));
    ASSERT_EQ(VeskDesktopShortcuts::readBack().at("capture-area"), area.key);
    // GNOME runs the small sender installed beside the app, not the app itself.
    const std::string sender = std::filesystem::path(program).replace_filename("kivo-vesk-send").string();
    ASSERT_EQ(::access(sender.c_str(), X_OK), 0) << sender << " is not beside the app";
    const auto written = GnomeCustomShortcuts::read();
    ASSERT_TRUE(written);
    const auto ours = std::find_if(written->begin(), written->end(), [](const auto& entry) { return GnomeCustomShortcuts::isOurs(entry); });
    ASSERT_NE(ours, written->end());
    EXPECT_EQ(ours->command, GnomeCustomShortcuts::commandLine({ sender, "capture", "area" }));

    DesktopShortcutProcess daemon;
    daemon.process.setProcessEnvironment(environment);
    daemon.process.setProcessChannelMode(QProcess::MergedChannels);
    daemon.process.start("/usr/libexec/gsd-media-keys", {});
    ASSERT_TRUE(daemon.process.waitForStarted(10000));
    ASSERT_TRUE(test::waitWithEvents([] { return desktopShortcutBusNameOwned("org.gnome.SettingsDaemon.MediaKeys"); }, 60000))
        << daemon.process.readAll().toStdString();

    ASSERT_FALSE(app.said("action capture-area")) << "a capture before any key press";
    test::GnomeRemoteInput keyboard;
    ASSERT_TRUE(keyboard.started()) << keyboard.failure();
    // The daemon asks the shell for its keys after taking its name: a press
    // before that goes nowhere, so the key is pressed again until the app
    // tells of the request (Control_L, Shift_L, 4 as keysyms).
    const bool received = test::waitWithEvents([&] {
        EXPECT_TRUE(keyboard.press({ 0xffe3, 0xffe1, 0x34 })) << keyboard.failure();
        return test::waitWithEvents([&] { return app.said("action capture-area"); }, 3000);
    }, 90000);
    EXPECT_TRUE(received) << "app:\n" << app.output.toStdString() << "\nmedia keys:\n" << daemon.process.readAll().toStdString();
    EXPECT_EQ(app.process.state(), QProcess::Running);

    // Removing ours leaves the session as it was.
    EXPECT_TRUE(VeskDesktopShortcuts::remove());
    EXPECT_TRUE(VeskDesktopShortcuts::readBack().empty());
}
