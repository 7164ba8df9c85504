// The review window after a recording on GNOME Wayland has the keyboard, as
// a user meets it: the app's launcher and Settings on show before the
// recording, the recording asked for with `kivo-vesk record`, the whole screen shared and
// stopped with `kivo-vesk stop`. Our windows step aside for the recording
// and come back as it ends, and GNOME hands the keyboard to each window it
// maps: the review window comes after them, and the user's Ctrl+S saves the
// movie (Space would play it) rather than reaching the launcher.

#include "WaylandAppProcess.h"
#include "WaylandPatternClient.h"

#include "KivoVesk/tests/RecordingTestSupport.h"
#include "testsupport/AccessibleTree.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/GnomeRemoteInput.h"
#include "testsupport/ScreenShareAnswerer.h"
#include "testsupport/WaylandTestSession.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <gtest/gtest.h>

#include <filesystem>

namespace kivo {
namespace {

using Keys = test::GnomeRemoteInput;
constexpr unsigned reviewKeyboardSKey = 0x73;

bool reviewKeyboardMovieIn(const std::filesystem::path& folder)
{
    std::error_code failure;
    for (auto it = std::filesystem::directory_iterator(folder, failure); !failure && it != std::filesystem::directory_iterator(); it.increment(failure))
        if (it->path().extension() == ".mp4")
            return true;
    return false;
}

TEST(RecordingReviewKeyboardWayland, TheReviewWindowAfterARecordingHasTheKeyboard)
{
    SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
    SKIP_OR_FAIL_WITHOUT_PEER(recordingtest::haveFFmpegTools(), "ffmpeg and ffprobe");
    ASSERT_TRUE(test::setWaylandScreenshotPermission("yes"));
    test::WaylandPatternWindow pattern;
    ASSERT_EQ(pattern.show(), "");
    test::GnomeRemoteInput input;
    ASSERT_TRUE(input.started()) << input.failure();
    test::AccessibleTree tree;
    ASSERT_TRUE(tree.connected()) << tree.failure();
    const QSize monitor = QGuiApplication::primaryScreen()->size();
    const auto handPace = [] { recordingtest::runFor(0.1); };
    const auto onShow = [&] { return test::shownAccessibleWindows(tree).join(", ").toStdString(); };
    const auto active = [&] { return test::activeAccessibleWindow(tree).toStdString(); };

    test::WaylandAppProcess app;
    ASSERT_TRUE(app.start()) << app.failure();
    ASSERT_TRUE(app.run({ "settings" }));
    ASSERT_TRUE(test::waitWithEvents([&] {
        return test::accessibleWindowShown(tree, "Kivo Vesk Settings") && test::accessibleWindowShown(tree, "Kivo Vesk", true);
    }, 30000)) << "the launcher and Settings did not come up; on show: " << onShow();

    const auto readyBefore = app.count("Overlay ready");
    ASSERT_TRUE(app.run({ "record" }));
    ASSERT_TRUE(test::waitWithEvents([&] { return app.count("Overlay ready") > readyBefore; }, 60000)) << app.log().toStdString();
    // A click for the whole screen, made again should the overlay not have the pointer yet.
    ASSERT_TRUE(test::waitWithEvents([&] {
        const auto completed = app.count("Overlay completed selection");
        for (int step = 0; step < 4; ++step) {
            input.moveTo(monitor.width() / 2 - step % 2, monitor.height() / 2);
            handPace();
        }
        input.button(true);
        handPace();
        input.button(false);
        return test::waitWithEvents([&] { return app.count("Overlay completed selection") > completed; }, 3000);
    }, 30000)) << "the overlay took no click";
    {
        test::ScreenShareAnswerer answerer(test::ScreenShareAnswerer::Answer::shareFirstSource);
        // Return once the bar has the keyboard: pressed again until the desktop's dialog comes.
        test::waitWithEvents([&] {
            EXPECT_TRUE(input.press({ Keys::returnKey })) << input.failure();
            return test::waitWithEvents([&] { return answerer.lastSeen().rfind("the dialog", 0) == 0 || app.said("Countdown"); }, 2000);
        }, 20000);
        ASSERT_TRUE(test::waitWithEvents([&] { return app.said("Recording started") || !answerer.failure().empty(); }, 90000))
            << "the recording never started; the desktop's dialog when last looked at: " << answerer.lastSeen() << "\n"
            << app.log().toStdString();
        ASSERT_EQ(answerer.failure(), "");
    }
    recordingtest::runFor(1.0);
    ASSERT_TRUE(app.run({ "stop" }));

    // The review window, and every window of ours that was on show back with it.
    const bool back = test::waitWithEvents([&] {
        return test::accessibleWindowShown(tree, "Kivo Vesk Recording 2") && test::accessibleWindowShown(tree, "Kivo Vesk Settings")
            && test::accessibleWindowShown(tree, "Kivo Vesk", true);
    }, 60000);
    ASSERT_TRUE(back) << "on show: " << onShow() << "\n" << app.log().toStdString();
    // The desktop hands the keyboard over as it maps each window; what
    // it maps last keeps it. Shown is not yet mapped: GNOME maps a window once
    // its first picture has come, on a busy desktop more than a second after
    // the app showed it, and the user presses keys at a window on the screen.
    const auto atReview = [&] { return test::activeAccessibleWindow(tree).startsWith(QStringLiteral("Kivo Vesk Recording 2")); };
    const bool reached = test::waitWithEvents(atReview, 30000);
    recordingtest::runFor(1.0);
    EXPECT_TRUE(reached && atReview()) << "the keyboard is at \"" << active() << "\" (it "
                                       << (reached ? "reached the review window and left it" : "never reached the review window")
                                       << "); on show: " << onShow() << "\n" << app.log().toStdString();
    const auto downloads = app.home().path() / "Downloads";
    ASSERT_TRUE(input.press({ Keys::controlKey, reviewKeyboardSKey })) << input.failure();
    EXPECT_TRUE(test::waitWithEvents([&] { return reviewKeyboardMovieIn(downloads); }, 15000))
        << "Ctrl+S saved no movie; the keyboard is at \"" << active() << "\"";
    EXPECT_EQ(app.process().state(), QProcess::Running) << app.log().toStdString();
}

}
}
