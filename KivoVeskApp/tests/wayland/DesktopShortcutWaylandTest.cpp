#include "WaylandAppProcess.h"
#include "WaylandPattern.h"
#include "WaylandPatternClient.h"

#include "KivoVesk/Capture/PortalScreenshot.h"
#include "KivoVesk/tests/RecordingTestSupport.h"
#include "KivoVeskApp/CaptureFlow/GnomeCustomShortcuts.h"
#include "KivoVeskApp/CaptureFlow/VeskDesktopShortcuts.h"
#include "KivoVeskApp/Recording/VeskRecordingPreferences.h"
#include "testsupport/AccessibleTree.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/GnomeRemoteInput.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/ScreenShareAnswerer.h"
#include "testsupport/TemporaryFolder.h"
#include "testsupport/WaylandTestSession.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtGui/QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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

std::vector<std::filesystem::path> desktopShortcutFilesIn(const std::filesystem::path& folder, const std::string& extension)
{
    std::vector<std::filesystem::path> files;
    std::error_code failure;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, failure); !failure && it != std::filesystem::recursive_directory_iterator();
         it.increment(failure))
        if (it->is_regular_file() && it->path().extension() == extension)
            files.push_back(it->path());
    return files;
}

// Keeps what the desktop shows in KIVO_WAYLAND_SHOTS (when set), for a failure's message.
std::string desktopShortcutShot(const char* name)
{
    const QByteArray folder = qgetenv("KIVO_WAYLAND_SHOTS");
    if (folder.isEmpty())
        return {};
    const QString path = QString::fromLocal8Bit(folder) + "/" + name + ".png";
    PortalScreenshot().take(false, std::chrono::seconds(30)).save(path);
    return "\nthe desktop then: " + path.toStdString();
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
    const QByteArray& all()
    {
        output += process.readAll();
        return output;
    }
    bool said(const QByteArray& text) { return all().contains(text); }
};

}

// The whole way of a GNOME Wayland user, the app a process of its own as it
// is on a desktop. The shortcut: the app's own code writes GNOME's custom
// shortcut, GNOME's media-keys daemon takes the key from the shell, a key
// press on the compositor runs `kivo-vesk-send capture area`, and that sender
// hands the request to the running app. Then what the user does next: a drag
// on the overlay, Ctrl+S in the editor that opens (the saved file has exactly
// the dragged pixels of the screen), `kivo-vesk record`, a click for the whole
// screen, Return on the control bar, Share in the desktop's dialog, three
// seconds, `kivo-vesk stop`, and the review window opens on a movie.
TEST(DesktopShortcutWayland, GnomesOwnShortcutADragTheEditorsSaveAndARecordingFromTheBar)
{
    SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
    SKIP_OR_FAIL_WITHOUT_PEER(std::filesystem::exists("/usr/libexec/gsd-media-keys"), "gsd-media-keys (gnome-settings-daemon)");
    SKIP_OR_FAIL_WITHOUT_PEER(recordingtest::haveFFmpegTools(), "ffmpeg and ffprobe");
    ASSERT_TRUE(test::setWaylandScreenshotPermission("yes"));
    test::WaylandPatternWindow pattern;
    ASSERT_EQ(pattern.show(), "");

    // The app's own home (the first start's setup done, a picture-only
    // recording), its quick saves and recordings. The session's processes
    // share the desktop's settings, as a desktop's do: GNOME's media-keys
    // daemon reads what the app's code writes.
    test::WaylandAppProcess app;
    ASSERT_TRUE(app.start()) << app.failure();
    const std::string program = app.program();
    const test::TemporaryFolder& home = app.home();
    const auto runApp = [&](const QStringList& arguments) { return app.run(arguments); };

    VeskDesktopShortcut area { "capture-area", { "capture", "area" }, "Capture Area", HotKey { 21, HotKey::commandBit | HotKey::shiftBit } };
    ASSERT_TRUE(VeskDesktopShortcuts::add(program, { area }));
    const auto removeShortcuts = qScopeGuard([] { VeskDesktopShortcuts::remove(); }); // should the test stop early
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
    daemon.process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    daemon.process.setProcessChannelMode(QProcess::MergedChannels);
    daemon.process.start("/usr/libexec/gsd-media-keys", {});
    ASSERT_TRUE(daemon.process.waitForStarted(10000));
    ASSERT_TRUE(test::waitWithEvents([] { return desktopShortcutBusNameOwned("org.gnome.SettingsDaemon.MediaKeys"); }, 60000))
        << daemon.process.readAll().toStdString();

    ASSERT_FALSE(app.said("action capture-area")) << "a capture before any key press";
    test::GnomeRemoteInput input;
    ASSERT_TRUE(input.started()) << input.failure();
    // The daemon asks the shell for its keys after taking its name: a press
    // before that goes nowhere, so the key is pressed again until the app
    // tells of the request (Control_L, Shift_L, 4 as keysyms).
    const bool received = test::waitWithEvents([&] {
        EXPECT_TRUE(input.press({ 0xffe3, 0xffe1, 0x34 })) << input.failure();
        return test::waitWithEvents([&] { return app.said("action capture-area"); }, 3000);
    }, 90000);
    ASSERT_TRUE(received) << "app:\n" << app.log().toStdString() << "\nmedia keys:\n" << daemon.process.readAll().toStdString();

    // The drag, once the overlay is up and has the pointer.
    ASSERT_TRUE(test::waitWithEvents([&] { return app.said("Overlay ready"); }, 60000)) << app.log().toStdString();
    // The shell keeps the releases of a shortcut's modifiers to itself: let
    // go of them again, or the drag would be a Ctrl+Shift drag.
    ASSERT_TRUE(input.key(0xffe1, false) && input.key(0xffe3, false)) << input.failure();
    // At a hand's pace, each step a tenth of a second after the last; a drag
    // that the overlay did not take (the desktop's pointer still on its way
    // to it) is made again, as a hand would.
    const auto handPace = [] { test::waitWithEvents([] { return false; }, 100); };
    const auto dragOnOverlay = [&](QRect area) {
        const auto completed = app.log().count("Overlay completed selection");
        return test::waitWithEvents([&] {
            int step = 0;
            while (input.moveTo(area.left() - (++step % 2), area.top()) && step < 6)
                handPace();
            EXPECT_TRUE(input.button(true)) << input.failure();
            for (const QPoint point : { area.center(), area.topLeft() + QPoint(area.width(), area.height()) }) {
                handPace();
                EXPECT_TRUE(input.moveTo(point.x(), point.y())) << input.failure();
            }
            handPace();
            EXPECT_TRUE(input.button(false)) << input.failure();
            return test::waitWithEvents([&] { return app.log().count("Overlay completed selection") > completed; }, 3000);
        }, 30000);
    };
    ASSERT_TRUE(dragOnOverlay(QRect(200, 400, 240, 180))) << "the overlay took no drag" << desktopShortcutShot("no-drag");
    ASSERT_TRUE(test::waitWithEvents([&] { return app.said("Editor presented"); }, 30000)) << "no editor:\n" << app.log().toStdString()
                                                                                           << desktopShortcutShot("no-editor");

    // Ctrl+S in the editor, which has the keyboard: the quick save.
    const auto downloads = home.path() / "Downloads";
    const bool saved = test::waitWithEvents([&] {
        EXPECT_TRUE(input.press({ 0xffe3, 0x73 })) << input.failure(); // Control_L, s
        return test::waitWithEvents([&] { return !desktopShortcutFilesIn(downloads, ".png").empty(); }, 3000);
    }, 30000);
    ASSERT_TRUE(saved) << "Ctrl+S saved nothing; the window with the keyboard: \"" << [] {
        test::AccessibleTree tree;
        return tree.connected() ? test::activeAccessibleWindow(tree).toStdString() : tree.failure();
    }() << "\"\n" << app.log().toStdString() << desktopShortcutShot("not-saved");
    QImage image;
    ASSERT_TRUE(test::waitWithEvents([&] { return image.load(QString::fromStdString(desktopShortcutFilesIn(downloads, ".png").front().string())); }));
    ASSERT_EQ(image.size(), QSize(240, 180));
    EXPECT_EQ(test::waylandPatternMismatches(image, QPoint(200, 400)), 0) << [&] {
        if (const QByteArray folder = qgetenv("KIVO_WAYLAND_SHOTS"); !folder.isEmpty())
            image.save(QString::fromLocal8Bit(folder) + "/saved-from-editor.png");
        return "";
    }();

    // The recording: the overlay again, a drag for an area.
    const auto readyBefore = app.log().count("Overlay ready");
    ASSERT_TRUE(runApp({ "record" }));
    ASSERT_TRUE(test::waitWithEvents([&] { return app.log().count("Overlay ready") > readyBefore; }, 60000)) << app.log().toStdString();
    const QRect recorded(320, 160, 640, 360);
    ASSERT_TRUE(dragOnOverlay(recorded)) << "the overlay took no drag" << desktopShortcutShot("no-recording-drag");
    // The control bar comes up, and Return on it is Record.
    test::AccessibleTree tree;
    ASSERT_TRUE(tree.connected()) << tree.failure();
    ASSERT_TRUE(test::waitWithEvents([&] { return test::accessibleWindowShown(tree, "Kivo Vesk Recording Controls"); }, 30000))
        << "no control bar; on show: " << test::shownAccessibleWindows(tree).join(", ").toStdString() << "\n" << app.log().toStdString();
    // GNOME hands the keyboard to a window of ours that is on show when the
    // selection closes: the launcher stays away until the bar is answered.
    EXPECT_FALSE(test::accessibleWindowShown(tree, QStringLiteral("Kivo Vesk"), true)) << "on show with the bar: " << test::shownAccessibleWindows(tree).join(", ").toStdString();
    {
        test::ScreenShareAnswerer answerer(test::ScreenShareAnswerer::Answer::shareFirstSource);
        // Return once the bar has the keyboard: pressed again until the desktop's dialog comes.
        test::waitWithEvents([&] {
            EXPECT_TRUE(input.press({ 0xff0d })) << input.failure(); // Return
            return test::waitWithEvents([&] { return answerer.lastSeen().rfind("the dialog", 0) == 0 || app.said("Countdown"); }, 2000);
        }, 20000);
        ASSERT_TRUE(test::waitWithEvents([&] { return app.said("Recording started") || !answerer.failure().empty(); }, 90000))
            << "the recording never started; the desktop's dialog when last looked at: " << answerer.lastSeen() << "\n"
            << app.log().toStdString() << desktopShortcutShot("no-recording");
        ASSERT_EQ(answerer.failure(), "");
    }
    recordingtest::runFor(3.0);
    ASSERT_TRUE(runApp({ "stop" }));
    // The review window is titled after the movie: "Kivo Vesk Recording <date> <time>".
    ASSERT_TRUE(test::waitWithEvents([&] { return test::accessibleWindowShown(tree, "Kivo Vesk Recording 2"); }, 60000))
        << "no review window; on show: " << test::shownAccessibleWindows(tree).join(", ").toStdString() << "\n" << app.log().toStdString();
    // The launcher is shown again once Record was answered; the desktop's
    // accessibility tree tells of it in its own time.
    EXPECT_TRUE(test::waitWithEvents([&] { return test::accessibleWindowShown(tree, QStringLiteral("Kivo Vesk"), true); }, 15000))
        << "the launcher did not come back; on show: " << test::shownAccessibleWindows(tree).join(", ").toStdString() << "\n"
        << app.log().toStdString();
    const auto movies = desktopShortcutFilesIn(home.path(), ".mp4");
    ASSERT_EQ(movies.size(), 1u);
    const auto movie = recordingtest::probeMovie(movies.front());
    ASSERT_TRUE(movie.readable);
    const recordingtest::ProbedStream* video = movie.stream("video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(QSize(video->width, video->height), recorded.size());
    // Where the time went when it is short (seen once, 1.83 s, beside busy
    // loops while the desktop's portal took 21 s to answer): the app's log
    // tells when the first frame came and which slots the capture missed.
    EXPECT_GE(movie.duration, 2.0) << "a recording stopped 3 s after it started:\n" << app.log().toStdString();
    EXPECT_EQ(app.process().state(), QProcess::Running);

    // Removing ours leaves the session as it was.
    EXPECT_TRUE(VeskDesktopShortcuts::remove());
    EXPECT_TRUE(VeskDesktopShortcuts::readBack().empty());
}
