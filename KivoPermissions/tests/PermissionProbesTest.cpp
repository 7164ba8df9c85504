/*
 * Runs the permission probes, and the items built on them, against surroundings the test controls:
 * temporary folders in place of the config home, the Flatpak info file and the device folder,
 * literal source lists, and a mock notification daemon on a private bus. A test typically changes
 * those surroundings and then asks the same probe again. The steps inside a test therefore depend
 * on each other and cannot be reordered freely.
 */
#include "KivoPermissions/PermissionItems.h"
#include "KivoPermissions/PermissionProbes.h"
#include "KivoPermissions/PermissionStrings.h"
#include "PrivateSessionBus.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace kivo;
using namespace std::chrono_literals;

TEST(LoginItemProbe, AutostartEntryInATemporaryConfigHome)
{
    test::TemporaryFolder config;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path().string()));
    // The variable matters only while the path is worked out. Later calls are handed entry itself,
    // so they stay in the temporary folder after the variable changes again.
    const auto entry = LoginItemProbe::autostartPath("dev.kivo.KivoVesk");
    qputenv("XDG_CONFIG_HOME", old);
    EXPECT_EQ(entry, config.path() / "autostart" / "dev.kivo.KivoVesk.desktop");
    EXPECT_EQ(LoginItemProbe::status(entry), PermissionStatus::missing);

    const auto item = PermissionItems::loginItem("Starts with your session.", PermissionRequirement::recommended,
        PermissionStrings("en"), std::nullopt, entry, LoginItemProbe::entryText("Kivo Vesk", "/opt/Kivo Vesk/kivo-vesk"));
    bool done = false;
    item.request([&] { done = true; });
    // The request calls done before it returns, so no event loop is needed here.
    EXPECT_TRUE(done);
    EXPECT_FALSE(item.requestState->error);
    EXPECT_EQ(LoginItemProbe::status(entry), PermissionStatus::granted);
    // The program path contains a space. Without the quotes a desktop would split Exec at the
    // space and look for a program called /opt/Kivo.
    EXPECT_NE(config.read("autostart/dev.kivo.KivoVesk.desktop").find("Exec=\"/opt/Kivo Vesk/kivo-vesk\""), std::string::npos);

    // Turned off by the desktop's startup-applications tool: off, and the request turns it back on.
    config.write("autostart/dev.kivo.KivoVesk.desktop", "[Desktop Entry]\nType=Application\nExec=x\nX-GNOME-Autostart-enabled=false\n");
    // The entry exists but does not count, so the probe has to read the file's content and not
    // just look for it.
    EXPECT_EQ(LoginItemProbe::status(entry), PermissionStatus::missing);
    config.write("autostart/dev.kivo.KivoVesk.desktop", "[Desktop Entry]\nHidden=true\n");
    EXPECT_EQ(LoginItemProbe::status(entry), PermissionStatus::missing);
    // The file still says Hidden=true at this point. A request that wrote only when no entry
    // existed would leave it there, and the next check would fail.
    item.request([] {});
    EXPECT_EQ(LoginItemProbe::status(entry), PermissionStatus::granted);
    LoginItemProbe::unregisterEntry(entry);
    EXPECT_EQ(LoginItemProbe::status(entry), PermissionStatus::missing);
}

TEST(LoginItemProbe, AFailedWriteLeavesTheErrorOnTheItem)
{
    test::TemporaryFolder config;
    // A plain file with the folder's name makes the write fail for every user, root included,
    // which removing write permission would not do.
    config.write("autostart", "a file where the folder should be");
    const auto item = PermissionItems::loginItem("", PermissionRequirement::recommended, PermissionStrings("en"),
        std::nullopt, config.path() / "autostart" / "a.desktop", "[Desktop Entry]\n");
    item.request([] {});
    ASSERT_TRUE(item.requestState->error);
    // rfind with position 0 tests for a prefix: it gives 0 only when the message starts with this
    // text, and whatever follows is left open.
    EXPECT_EQ(item.requestState->error->rfind("The autostart entry could not be written.", 0), 0u);
    EXPECT_EQ(LoginItemProbe::status(config.path() / "autostart" / "a.desktop"), PermissionStatus::missing);
}

TEST(FullDiskAccessProbe, FlatpakFilesystemsDecide)
{
    test::TemporaryFolder folder;
    // No info file means the app is not confined by Flatpak, so access counts as granted and no
    // item is offered at all.
    EXPECT_EQ(FullDiskAccessProbe::status(folder / "absent"), PermissionStatus::granted);
    EXPECT_FALSE(PermissionItems::fullDiskAccess("", PermissionRequirement::optional, PermissionStrings("en"), folder / "absent"));
    // Only the filesystems key inside [Context] counts. It is a list split at semicolons, and a
    // suffix such as :ro does not matter: "xdg-pictures;home:ro;" is granted because of home,
    // while "xdg-videos:create" covers one folder and stays missing. The same host entry under
    // [Other] has no effect.
    const std::pair<const char*, PermissionStatus> cases[] = {
        { "[Application]\nname=x\n[Context]\nfilesystems=xdg-pictures;home:ro;\n", PermissionStatus::granted },
        { "[Context]\nfilesystems=host;\n", PermissionStatus::granted },
        { "[Context]\nfilesystems=xdg-pictures;xdg-videos:create;\n", PermissionStatus::missing },
        { "[Context]\nshared=ipc;\n", PermissionStatus::missing },
        { "[Other]\nfilesystems=host;\n", PermissionStatus::missing },
    };
    for (const auto& [text, expected] : cases) {
        const auto info = folder.write("flatpak-info", text);
        EXPECT_EQ(FullDiskAccessProbe::status(info), expected) << text;
    }
    // The file of the last case is still in the folder, so an item is offered here, unlike for the
    // absent path above.
    EXPECT_TRUE(PermissionItems::fullDiskAccess("", PermissionRequirement::optional, PermissionStrings("en"), folder / "flatpak-info"));
}

TEST(CameraProbe, VideoDevicesAndTheirRights)
{
    test::TemporaryFolder devices;
    // With no video device there is nothing whose rights could be tested, which is reported as
    // unverifiable and not as missing.
    EXPECT_EQ(CameraProbe::status(devices.path()), PermissionStatus::unverifiable);
    devices.write("video0", "");
    EXPECT_EQ(CameraProbe::status(devices.path()), PermissionStatus::granted);
    const auto item = PermissionItems::camera("", PermissionRequirement::optional, PermissionStrings("en"), devices.path());
    // The answer is ignored on purpose: what counts is the side effect, since the check also sets
    // or leaves empty the error in the item's request state.
    item.check([](PermissionStatus) {});
    EXPECT_FALSE(item.requestState->error);
    // Root may open a file whatever its mode, so taking the rights away would not produce a denial
    // there.
    if (geteuid() != 0) {
        ::chmod((devices.path() / "video0").c_str(), 0);
        EXPECT_EQ(CameraProbe::status(devices.path()), PermissionStatus::denied);
        item.check([](PermissionStatus) {});
        ASSERT_TRUE(item.requestState->error);
        EXPECT_NE(item.requestState->error->find("video group"), std::string::npos);
    }
}

TEST(NotificationProbe, GnomePathOfAnApp)
{
    // Dots become dashes and capitals become small letters, so "dev.kivo.KivoVesk" ends up as
    // "dev-kivo-kivovesk" in the path.
    EXPECT_EQ(NotificationProbe::gnomeApplicationPath("dev.kivo.KivoVesk"), "/org/gnome/desktop/notifications/application/dev-kivo-kivovesk/");
    EXPECT_EQ(NotificationProbe::gnomeApplicationPath("org.gnome.Nautilus"), "/org/gnome/desktop/notifications/application/org-gnome-nautilus/");
}

TEST(MicrophoneProbe, SourcesFromPactl)
{
    // The flag separates two kinds of empty text: false gives unverifiable, while true with no
    // lines means that there is no source.
    EXPECT_EQ(MicrophoneProbe::statusFromSourceList(false, ""), PermissionStatus::unverifiable);
    EXPECT_EQ(MicrophoneProbe::statusFromSourceList(true, ""), PermissionStatus::missing);
    // A .monitor source plays back what an output is sending and is no microphone. A list holding
    // nothing else is therefore missing, and one real input beside it is enough for granted, even
    // while suspended.
    EXPECT_EQ(MicrophoneProbe::statusFromSourceList(true, "0\tspk.monitor\tmodule-null-sink.c\ts16le 2ch 44100Hz\tIDLE\n"),
        PermissionStatus::missing);
    EXPECT_EQ(MicrophoneProbe::statusFromSourceList(true,
                  "0\tspk.monitor\tmodule-null-sink.c\ts16le\tIDLE\n1\talsa_input.usb-mic\tmodule-alsa-card.c\ts16le\tSUSPENDED\n"),
        PermissionStatus::granted);
}

namespace {

// Turns the callback into a return value by running the event loop, which the bus reply needs in
// order to arrive. It waits at most 200 times 50 ms, ten seconds. Keep the timeout well below
// that, because the callback writes to a local variable. No answer comes back as checking, which
// matches none of the expectations here.
PermissionStatus notificationStatusOn(const QDBusConnection& bus, std::chrono::milliseconds timeout)
{
    std::optional<PermissionStatus> answer;
    NotificationProbe::status(bus, timeout, [&](PermissionStatus status) { answer = status; });
    for (int i = 0; i < 200 && !answer; ++i)
        QTest::qWait(50);
    return answer.value_or(PermissionStatus::checking);
}

}

TEST(NotificationProbe, AnswersFromARealNotificationDaemon)
{
    const bool havePeers = test::programIsAvailable("dbus-daemon") && test::programIsAvailable("python3")
        && test::runHelperProcess(test::PrivateSessionBus::python, { "-c", "import dbusmock" }).succeeded;
    SKIP_OR_FAIL_WITHOUT_PEER(havePeers, "dbus-daemon and python3-dbusmock");
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    const QDBusConnection connection = bus.connect("kivo-permissions-probe");
    ASSERT_TRUE(connection.isConnected());
    EXPECT_EQ(notificationStatusOn(connection, 2000ms), PermissionStatus::missing) << "no server owns the name";

    QProcess daemon;
    daemon.setProcessEnvironment(bus.environment());
    daemon.start(test::PrivateSessionBus::python, { "-m", "dbusmock", "--session", "-t", "notification_daemon" });
    ASSERT_TRUE(daemon.waitForStarted());
    // A started process has not necessarily claimed its bus name yet. Without this wait the next
    // probe could still find no server and answer missing.
    ASSERT_TRUE(bus.waitForName(NotificationProbe::service));
    EXPECT_EQ(notificationStatusOn(connection, 2000ms), PermissionStatus::granted);

    // On GNOME the app's own switch counts too (GNOME's schema, a settings file of the test's own).
    test::TemporaryFolder config;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME"), oldBackend = qgetenv("GSETTINGS_BACKEND");
    // The keyfile backend stores settings in a file under the config home, so the two variables
    // together keep the switch below out of the user's own settings.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path().string()));
    qputenv("GSETTINGS_BACKEND", "keyfile");
    const auto notifications = PermissionItems::notifications("dev.kivo.KivoVesk", "", PermissionRequirement::recommended,
        PermissionStrings("en"), connection, true);
    // Asks through the item's check and not the probe alone, so that the server's answer and the
    // app's switch are both taken into account.
    const auto gnomeStatus = [&] {
        std::optional<PermissionStatus> answer;
        notifications.check([&](PermissionStatus status) { answer = status; });
        for (int i = 0; i < 200 && !answer; ++i)
            QTest::qWait(50);
        return answer.value_or(PermissionStatus::checking);
    };
    const bool gnomeSchema = test::runHelperProcess("gsettings", { "list-keys", "org.gnome.desktop.notifications.application" }).succeeded;
    if (gnomeSchema) {
        EXPECT_EQ(gnomeStatus(), PermissionStatus::granted) << "the switch is on by default";
        // This schema has no fixed path, so gsettings needs the app's path after the colon to know
        // which application's switch is meant.
        ASSERT_TRUE(test::runHelperProcess("gsettings", { "set",
            QStringLiteral("org.gnome.desktop.notifications.application:") + QString::fromStdString(NotificationProbe::gnomeApplicationPath("dev.kivo.KivoVesk")),
            "enable", "false" }).succeeded);
        EXPECT_EQ(gnomeStatus(), PermissionStatus::denied);
    } else {
        EXPECT_EQ(gnomeStatus(), PermissionStatus::granted) << "without GNOME's schema the server decides";
    }
    qputenv("XDG_CONFIG_HOME", oldConfig);
    qputenv("GSETTINGS_BACKEND", oldBackend);

    // A daemon that hangs: the call ends at its time limit as "cannot be checked".
    ::kill(pid_t(daemon.processId()), SIGSTOP);
    // A stopped process keeps its connection and its bus name. The name is still owned, so the
    // result differs from the missing seen before the daemon started.
    EXPECT_EQ(notificationStatusOn(connection, 300ms), PermissionStatus::unverifiable);
    ::kill(pid_t(daemon.processId()), SIGCONT);
    // The daemon had to be resumed first, as a stopped process does not act on a termination
    // request and the wait below would run out.
    daemon.terminate();
    daemon.waitForFinished();
}
