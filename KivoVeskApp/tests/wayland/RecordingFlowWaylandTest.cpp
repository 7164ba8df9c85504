// The recording road of a window in a headless GNOME Wayland session: the
// record request puts the overlay up full screen, window mode's click hands
// the choice to the desktop's own "Screen Share" dialog, where the user picks
// another process's counter window, and the movie is that window alone, at
// its size, showing its counts.

#include "KivoVesk/tests/RecordingTestSupport.h"
#include "KivoVesk/tests/screencast/WaylandOtherCounter.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayView.h"
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Recording/VeskRecordingControlBar.h"
#include "KivoVeskApp/Recording/VeskRecordingOverlay.h"
#include "KivoVeskApp/Recording/VeskRecordingSetup.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/GnomeRemoteInput.h"
#include "testsupport/WaylandTestSession.h"
#include "DesktopShareEnding.h"
#include "WaylandRecordingRig.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Alt+F4 on the recording's target overlay (GNOME's close of a window) ends
// the preparation as Escape does, and the next request puts the overlay up.
TEST(RecordingFlowWayland, AltF4OnTheTargetOverlayEndsThePreparationAndTheNextRequestWorks)
{
    SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
    ASSERT_TRUE(test::setWaylandScreenshotPermission("yes"));
    test::WaylandRecordingRig rig;
    VeskRecordingSetup& setup = rig.setup();
    test::GnomeRemoteInput input;
    ASSERT_TRUE(input.started()) << input.failure();
    for (const char* request : { "the first", "the next" }) {
        SCOPED_TRACE(request);
        ASSERT_TRUE(rig.requestOverlay()) << "no overlay";
        CaptureOverlayView* view = setup.captureOverlay().views().front();
        int step = 0;
        ASSERT_TRUE(test::waitWithEvents([&] { return input.moveTo(640 - (++step % 2), 400) && view->isActiveWindow(); }, 20000))
            << "the overlay never had the keyboard";
        const bool closed = test::waitWithEvents([&] {
            EXPECT_TRUE(input.press({ 0xffe9, 0xffc1 })) << input.failure(); // Alt_L, F4
            return test::waitWithEvents([&] { return setup.flow().phase() == VeskRecordingFlow::Phase::idle; }, 2000);
        }, 30000);
        ASSERT_TRUE(closed) << "the preparation never ended";
        EXPECT_TRUE(setup.captureOverlay().views().empty());
        EXPECT_TRUE(rig.reviewed.empty());
        EXPECT_TRUE(rig.errors.empty());
    }
}

TEST(RecordingFlowWayland, WindowModesClickRecordsTheWindowPickedInTheDesktopsDialog)
{
    SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
    SKIP_OR_FAIL_WITHOUT_PEER(recordingtest::haveFFmpegTools(), "ffmpeg and ffprobe");
    ASSERT_TRUE(test::setWaylandScreenshotPermission("yes"));
    const QSize windowSize(360, 180);
    test::WaylandOtherCounter other;
    ASSERT_EQ(other.start(windowSize), "");
    ASSERT_TRUE(test::waitWithEvents([&] {
        other.read();
        return !other.running() || (other.shown().isValid() && other.value() > 0);
    }, 60000)) << "the other process's window did not come up";
    ASSERT_EQ(other.shown(), windowSize);

    test::WaylandRecordingRig rig;
    VeskRecordingSetup& setup = rig.setup();
    std::vector<std::filesystem::path>& reviewed = rig.reviewed;
    std::vector<std::string>& errors = rig.errors;
    ASSERT_TRUE(rig.requestOverlay()) << "no overlay";
    setup.captureOverlay().toggleWindowMode(); // as Space does
    CaptureOverlayView* view = setup.captureOverlay().views().front();
    test::GnomeRemoteInput pointer;
    ASSERT_TRUE(pointer.started()) << pointer.failure();
    const QSize monitor = QGuiApplication::primaryScreen()->size();
    const QPointF onOverlay(monitor.width() / 2.0, monitor.height() - 60.0);
    int step = 0;
    ASSERT_TRUE(test::waitWithEvents([&] { return pointer.moveTo(onOverlay.x() - (++step % 2), onOverlay.y()) && view->underMouse(); }, 20000))
        << "the pointer never reached the overlay";
    ASSERT_TRUE(pointer.click(onOverlay));
    ASSERT_TRUE(test::waitWithEvents([&] { return setup.captureOverlay().views().empty(); }, 20000)) << "the click did not end the overlay";

    // The desktop's dialog lists the windows: the counter's is the only one.
    ASSERT_EQ(rig.shareUntilRecording(), "");
    pointer.moveTo(monitor.width() - 2, monitor.height() - 2); // off the window
    recordingtest::runFor(2.0);
    setup.flow().stop();
    ASSERT_TRUE(test::waitWithEvents([&] { return !reviewed.empty() || !errors.empty(); }, 60000)) << "no movie came";
    ASSERT_TRUE(errors.empty()) << errors.front();

    const auto movie = recordingtest::probeMovie(reviewed.front());
    const recordingtest::ProbedStream* video = movie.stream("video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(QSize(video->width, video->height), windowSize);
    const auto run = recordingtest::readCounters(reviewed.front(), video->width, video->height);
    EXPECT_LE(run.unreadable, 2);
    ASSERT_GE(run.values.size(), 20u) << "the window's frames";
    EXPECT_GE(run.values.back() - run.values.front(), 8) << "the counts climb through the movie";
}

// A stop given as the countdown ends, while its marks leave the screen and
// before the recorder begins (held there): `kivo-vesk stop` (or GNOME's
// shortcut, which asks the flow the same), or Stop in GNOME's own sharing
// indicator, which ends the share before its first picture. The session is
// called off: no recording runs afterwards, no movie is left, nothing is
// reviewed or told, and the next request puts the overlay up.
TEST(RecordingFlowWayland, AStopAsTheCountdownEndsLeavesNoRecordingRunning)
{
    SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
    ASSERT_TRUE(test::setWaylandScreenshotPermission("yes"));
    test::WaylandRecordingRig rig;
    VeskRecordingSetup& setup = rig.setup();
    rig.holdBegin = true;
    test::GnomeRemoteInput pointer;
    ASSERT_TRUE(pointer.started()) << pointer.failure();
    const QSize monitor = QGuiApplication::primaryScreen()->size();
    struct Route {
        const char* name;
        std::function<std::string()> stop;
        bool takenBeforeBegin; // else once the begin finds the share ended
    };
    const Route routes[] = {
        { "the desktop's sharing indicator", [] { return test::endDesktopShares(); }, false },
        { "kivo-vesk stop", [&setup] { return setup.flow().stop(), std::string(); }, true },
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        ASSERT_TRUE(pointer.moveTo(20, 20)); // away, so that it comes over the overlay as a user's does
        ASSERT_TRUE(rig.requestOverlay()) << "no overlay";
        CaptureOverlayView* view = setup.captureOverlay().views().front();
        const QPointF centre(monitor.width() / 2.0, monitor.height() / 2.0);
        int step = 0;
        ASSERT_TRUE(test::waitWithEvents([&] { return pointer.moveTo(centre.x() - (++step % 2), centre.y()) && view->underMouse(); }, 20000))
            << "the pointer never reached the overlay";
        // A moment's hover before the click, as a user's: a click at the
        // very moment the pointer came over a second round's overlay was
        // seen lost.
        recordingtest::runFor(0.5);
        ASSERT_TRUE(pointer.click(centre)); // the whole screen
        ASSERT_TRUE(test::waitWithEvents([&] { return setup.overlay().controlBar() && setup.overlay().controlBar()->isVisible(); }, 20000))
            << "no control bar";
        setup.overlay().controlBar()->recordButton()->click();
        {
            test::ScreenShareAnswerer answerer(test::ScreenShareAnswerer::Answer::shareFirstSource);
            ASSERT_TRUE(test::waitWithEvents([&] { return rig.heldBegin || !rig.errors.empty() || !answerer.failure().empty(); }, 90000))
                << "the countdown never ended; the desktop's dialog when last looked at: " << answerer.lastSeen();
            ASSERT_EQ(answerer.failure(), "");
            ASSERT_TRUE(rig.errors.empty()) << rig.errors.front();
        }
        ASSERT_EQ(route.stop(), "");
        if (route.takenBeforeBegin)
            EXPECT_TRUE(test::waitWithEvents([&] { return setup.flow().phase() == VeskRecordingFlow::Phase::idle; }, 10000))
                << "the stop was not taken";
        std::exchange(rig.heldBegin, nullptr)(); // the marks gone, the begin comes
        EXPECT_TRUE(test::waitWithEvents([&] { return setup.flow().phase() == VeskRecordingFlow::Phase::idle; }, 10000))
            << "the session did not end";
        recordingtest::runFor(1.0);
        EXPECT_EQ(setup.flow().phase(), VeskRecordingFlow::Phase::idle);
        EXPECT_NE(setup.engine().state().kind, RecordingState::Kind::recording) << "a recording runs after the stop";
        EXPECT_TRUE(rig.reviewed.empty());
        EXPECT_TRUE(rig.errors.empty()) << "told: " << rig.errors.front();
        EXPECT_TRUE(test::waitWithEvents([&] { return rig.recordedFiles().empty(); }, 10000)) << "a movie was left";
    }
    rig.holdBegin = false;
    EXPECT_TRUE(rig.requestOverlay()) << "the next request put no overlay up";
    setup.flow().cancel();
}

}
}
