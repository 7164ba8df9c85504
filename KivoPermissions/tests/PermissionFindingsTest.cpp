#include "KivoDesign/KivoIcon.h"
#include "KivoPermissions/PermissionChecklistView.h"
#include "KivoPermissions/PermissionItems.h"
#include "KivoPermissions/PermissionRow.h"
#include "KivoPermissions/PermissionStatusLabel.h"
#include "KivoPermissions/PermissionPresentationRules.h"
#include "KivoPermissions/PermissionProbes.h"
#include "KivoPermissions/PermissionStrings.h"
#include "PermissionTestItems.h"
#include "PrivateSessionBus.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <unistd.h>

// Each permission row says what is true on the machine it finds, and offers
// only an action that works there: the real probes against an empty device
// folder, a private bus with no notification service and a private sound
// server, shown through the checklist as the setup window shows them.
using namespace kivo;

namespace {

struct FindingsRow {
    PermissionStatus status;
    QString title;
    PermissionCTA cta;
    std::optional<std::string> error;
};

FindingsRow findingsRowAfterRefresh(test::SetupFixture& fixture, PermissionItem item)
{
    const std::string id = item.id;
    auto checklist = fixture.make({ std::move(item) });
    bool done = false;
    checklist->refresh([&] { done = true; });
    for (int i = 0; i < 300 && !done; ++i)
        QTest::qWait(50);
    EXPECT_TRUE(done) << id << " answered";
    const PermissionItem& shown = checklist->items().front();
    return { checklist->status(id), PermissionPresentationRules::statusTitle(*checklist, shown), checklist->cta(id), checklist->error(id) };
}

}

TEST(PermissionFindings, CameraRowsNameTheMissingDeviceOrTheGroupAndSendNowhere)
{
    test::SetupFixture fixture;
    test::TemporaryFolder devices;
    // Even a sandboxed app, which has a camera switch, gets no "Open Settings"
    // when there is no camera.
    auto none = findingsRowAfterRefresh(fixture, PermissionItems::camera("", PermissionRequirement::optional, PermissionStrings("en"), devices.path(), true));
    EXPECT_EQ(none.title, "No camera");
    EXPECT_EQ(none.cta, PermissionCTA::none);

    // A device node this account cannot open (a node whose target is gone
    // cannot be opened by root either): the video group, not a settings switch.
    std::filesystem::create_symlink(devices.path() / "gone", devices.path() / "video0");
    auto blocked = findingsRowAfterRefresh(fixture, PermissionItems::camera("", PermissionRequirement::optional, PermissionStrings("en"), devices.path(), true));
    EXPECT_EQ(blocked.status, PermissionStatus::denied);
    EXPECT_EQ(blocked.title, "Not in the video group");
    EXPECT_EQ(blocked.cta, PermissionCTA::none) << "no settings panel can add the account to a group";
    ASSERT_TRUE(blocked.error);
    EXPECT_NE(blocked.error->find("video group"), std::string::npos);

    std::filesystem::remove(devices.path() / "video0");
    devices.write("video0", "");
    auto usable = findingsRowAfterRefresh(fixture, PermissionItems::camera("", PermissionRequirement::optional, PermissionStrings("en"), devices.path(), true));
    EXPECT_EQ(usable.status, PermissionStatus::granted);
    EXPECT_EQ(usable.title, "Allowed");
    EXPECT_FALSE(usable.error);

    // Outside a sandbox the desktop's camera switch does not list the app.
    EXPECT_FALSE(PermissionItems::camera("", PermissionRequirement::optional, PermissionStrings("en"), devices.path(), false).destination);
    EXPECT_FALSE(PermissionItems::microphone("", PermissionRequirement::optional, PermissionStrings("en"), false).destination);
}

// As the setup window shows them: the rows read "No camera" and "Not in the
// video group" and carry no button.
TEST(PermissionFindings, TheChecklistShowsTheFindingsWithoutAButton)
{
    test::SetupFixture fixture;
    test::TemporaryFolder none, blocked;
    std::filesystem::create_symlink(blocked.path() / "gone", blocked.path() / "video0");
    auto absent = PermissionItems::camera("Shows you in a bubble while you record.", PermissionRequirement::optional, PermissionStrings("en"), none.path(), true);
    auto group = PermissionItems::camera("Shows you in a bubble while you record.", PermissionRequirement::optional, PermissionStrings("en"), blocked.path(), true);
    group.id = "cameraInGroup";
    auto list = fixture.make({ absent, group });
    list->refresh();
    PermissionChecklistView::Content content;
    content.title = QStringLiteral("Set up Kivo Vesk");
    content.appSymbol = KivoIcons::symbol(KivoIcon::featureVesk);
    content.appTint = TileTint::kivo;
    PermissionChecklistView view(*list, content);
    view.show();
    QApplication::processEvents();
    view.rebuildNow();
    view.resize(view.sizeHint());
    QApplication::processEvents();
    for (const auto& [id, text] : { std::pair<std::string, QString> { "camera", "No camera" }, { "cameraInGroup", "Not in the video group" } }) {
        auto* row = view.findChild<PermissionRow*>(QStringLiteral("row:") + QString::fromStdString(id));
        ASSERT_TRUE(row) << id;
        auto* label = row->findChild<PermissionStatusLabel*>();
        ASSERT_TRUE(label) << id;
        EXPECT_EQ(label->title(), text);
        auto* button = row->findChild<QAbstractButton*>(QStringLiteral("cta"));
        EXPECT_TRUE(!button || !button->isVisible()) << id << " offers no action";
    }
    if (const QByteArray folder = qgetenv("KIVO_PERMISSIONS_SCREENSHOT_DIR"); !folder.isEmpty())
        view.grab().toImage().save(QDir(QString::fromLocal8Bit(folder)).filePath("permission-findings.png"));
}

TEST(PermissionFindings, NoNotificationServiceIsSaidAndNotSentToSettings)
{
    const bool havePeers = test::programIsAvailable("dbus-daemon");
    SKIP_OR_FAIL_WITHOUT_PEER(havePeers, "dbus-daemon");
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    test::SetupFixture fixture;
    auto row = findingsRowAfterRefresh(fixture, PermissionItems::notifications("dev.kivo.KivoVesk", "", PermissionRequirement::recommended,
        PermissionStrings("en"), bus.connect("kivo-permission-findings"), false));
    EXPECT_EQ(row.status, PermissionStatus::missing);
    EXPECT_EQ(row.title, "No notification service");
    EXPECT_EQ(row.cta, PermissionCTA::none);
    ASSERT_TRUE(row.error);
    EXPECT_NE(row.error->find("notification service"), std::string::npos);
}

// A desktop without a settings program the setup knows (openbox, XFCE, MATE,
// Cinnamon, LXQt) gets no "Open Settings" that would do nothing.
TEST(PermissionFindings, OpenSettingsOnlyWhereTheDesktopHasSomethingToOpen)
{
    for (const auto desktop : { SettingsDesktop::gnome, SettingsDesktop::other }) {
        test::SetupFixture fixture;
        fixture.answers["notifications"] = PermissionStatus::denied;
        auto item = fixture.item("notifications");
        item.destination = SettingsDestination::notifications("dev.kivo.KivoVesk");
        SettingsOpener opener = fixture.opener();
        opener.desktop = desktop;
        PermissionChecklist checklist("Kivo Vesk", PermissionStrings("en"), { item }, fixture.defaults, opener, fixture.relauncher, fixture.clock);
        checklist.refresh();
        EXPECT_EQ(checklist.cta("notifications"), desktop == SettingsDesktop::gnome ? PermissionCTA::openSettings : PermissionCTA::none);
    }
    EXPECT_EQ(DesktopSettingsTable::desktop("XFCE"), SettingsDesktop::other);
    EXPECT_EQ(DesktopSettingsTable::desktop("X-Cinnamon"), SettingsDesktop::other);
}

namespace {

// A PulseAudio server of the test's own, in a private runtime folder, with one
// output (whose monitor is not a microphone). Stopped with the object.
class FindingsSoundServer {
public:
    FindingsSoundServer()
    {
        m_server.setProcessEnvironment(environment());
        // A process group and a session bus of its own: every sound server
        // takes the bus name org.PulseAudio1 and refuses to start while
        // another test's server holds it.
        m_server.setChildProcessModifier([] { ::setsid(); });
        m_server.start("dbus-run-session", { "--", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-L",
                                               "module-native-protocol-unix", "-L", "module-null-sink sink_name=spk" });
        if (!m_server.waitForStarted(5000))
            return;
        for (int i = 0; i < 150 && !m_ready; ++i) {
            m_ready = pactl({ "info" });
            if (!m_ready)
                QTest::qWait(100);
        }
    }
    ~FindingsSoundServer()
    {
        if (m_server.processId() > 0)
            ::kill(-pid_t(m_server.processId()), SIGTERM);
        if (!m_server.waitForFinished(5000))
            m_server.kill();
    }
    bool isReady() const { return m_ready; }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(m_runtime.path().string()));
        environment.insert("PULSE_SERVER", socket());
        environment.remove("PULSE_RUNTIME_PATH");
        return environment;
    }
    QString socket() const { return "unix:" + QString::fromStdString((m_runtime.path() / "pulse" / "native").string()); }
    bool pactl(const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start("pactl", arguments);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

private:
    test::TemporaryFolder m_runtime;
    QProcess m_server;
    bool m_ready = false;
};

}

TEST(PermissionFindings, OnlyOutputMonitorsMeanNoMicrophoneAndARealSourceIsAllowed)
{
    const bool havePeers = test::programIsAvailable("pulseaudio") && test::programIsAvailable("pactl");
    SKIP_OR_FAIL_WITHOUT_PEER(havePeers, "pulseaudio and pactl");
    FindingsSoundServer server;
    ASSERT_TRUE(server.isReady());
    const QByteArray oldServer = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", server.socket().toUtf8()); // the probe's pactl asks this server
    test::SetupFixture fixture;
    auto onlyMonitor = findingsRowAfterRefresh(fixture, PermissionItems::microphone("", PermissionRequirement::optional, PermissionStrings("en"), true));
    EXPECT_EQ(onlyMonitor.status, PermissionStatus::missing);
    EXPECT_EQ(onlyMonitor.title, "No microphone");
    EXPECT_EQ(onlyMonitor.cta, PermissionCTA::none) << "no settings can allow a microphone that is not there";

    ASSERT_TRUE(server.pactl({ "load-module", "module-null-source", "source_name=mic" }));
    auto withSource = findingsRowAfterRefresh(fixture, PermissionItems::microphone("", PermissionRequirement::optional, PermissionStrings("en"), true));
    EXPECT_EQ(withSource.status, PermissionStatus::granted);
    EXPECT_EQ(withSource.title, "Allowed");
    if (oldServer.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", oldServer);
}
