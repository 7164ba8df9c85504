// The countdown on GNOME Wayland: the desktop's "Screen Share" dialog asks
// first, the 3-2-1 comes once Share is pressed, and the movie's first frame
// is taken once the countdown has run. The screen during the countdown holds
// no border strip the desktop placed where it liked.

#include "KivoVesk/Capture/PortalCaptureService.h"
#include "KivoVesk/Capture/ScreenCastRegions.h"
#include "KivoVesk/tests/RecordingTestSupport.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayView.h"
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Recording/VeskRecordingControlBar.h"
#include "KivoVeskApp/Recording/VeskRecordingOverlay.h"
#include "testsupport/GnomeRemoteInput.h"
#include "testsupport/WaylandTestSession.h"
#include "WaylandRecordingRig.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Pixels of the screen below the desktop's top bar that are neither its
// plain background (the colour of the top left corner there) nor the badge
// (the square round the screen's centre, where the desktop centres it in
// the room below its top bar): a
// border strip the desktop placed where it liked.
int pixelsBesideTheBadge(const QImage& screen)
{
    const int topBar = 40;
    const QRgb background = screen.pixel(8, topBar);
    const QRect badge(screen.width() / 2 - 100, screen.height() / 2 - 100, 200, 200);
    int count = 0;
    for (int y = topBar; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const QRgb pixel = screen.pixel(x, y);
            const int off = std::max({ std::abs(qRed(pixel) - qRed(background)), std::abs(qGreen(pixel) - qGreen(background)),
                std::abs(qBlue(pixel) - qBlue(background)) });
            count += off > 24 && !badge.contains(x, y);
        }
    return count;
}

// The whole screen, Record on the bar, the countdown on (as it is unless
// switched off): the dialog comes first, the countdown only once Share is
// pressed, and the first frame once the countdown's three seconds have run,
// not as the desktop answers.
TEST(RecordingCountdownWayland, TheCountdownComesAfterTheShareIsAnsweredAndTheFirstFrameAfterIt)
{
    SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
    SKIP_OR_FAIL_WITHOUT_PEER(recordingtest::haveFFmpegTools(), "ffmpeg and ffprobe");
    ASSERT_TRUE(test::setWaylandScreenshotPermission("yes"));
    Defaults::standard().setString(ScreenCastRegions::restoreTokenKey, ""); // a first share: the desktop asks
    test::WaylandRecordingRig rig;
    VeskRecordingSetup& setup = rig.setup();
    ASSERT_TRUE(rig.requestOverlay()) << "no overlay";
    CaptureOverlayView* view = setup.captureOverlay().views().front();
    test::GnomeRemoteInput input;
    ASSERT_TRUE(input.started()) << input.failure();
    const QSize monitor = QGuiApplication::primaryScreen()->size();
    const QPointF centre(monitor.width() / 2.0, monitor.height() / 2.0);
    int step = 0;
    ASSERT_TRUE(test::waitWithEvents([&] { return input.moveTo(centre.x() - (++step % 2), centre.y()) && view->underMouse(); }, 20000))
        << "the pointer never reached the overlay";
    ASSERT_TRUE(input.click(centre)); // the whole screen
    ASSERT_TRUE(test::waitWithEvents([&] { return setup.overlay().controlBar() && setup.overlay().controlBar()->isVisible(); }, 20000))
        << "no control bar";

    std::optional<std::chrono::steady_clock::time_point> countdownSeen;
    std::optional<std::chrono::steady_clock::time_point> shareAnswered;
    // The screen half a second into the countdown, as the desktop's screenshot shows it.
    PortalCaptureService screenshots(PortalCaptureService::outputsFromScreens());
    QImage countdownScreen;
    {
        test::ScreenShareAnswerer answerer(test::ScreenShareAnswerer::Answer::shareFirstSource);
        // Record on the bar (its Return and its button end the same way; a
        // headless session places the bar where no client can tell).
        setup.overlay().controlBar()->recordButton()->click();
        ASSERT_TRUE(test::waitWithEvents([&] {
            if (!countdownSeen && setup.overlay().isCountingDown())
                countdownSeen = std::chrono::steady_clock::now();
            if (countdownSeen && countdownScreen.isNull() && setup.overlay().isCountingDown()
                && std::chrono::steady_clock::now() - *countdownSeen > std::chrono::milliseconds(500))
                countdownScreen = screenshots.captureDisplay(screenshots.shareableContent().displays.front(), monitor, {});
            return setup.flow().phase() == VeskRecordingFlow::Phase::active || !rig.errors.empty() || !answerer.failure().empty()
                || (setup.flow().phase() == VeskRecordingFlow::Phase::idle && !setup.overlay().controlBar());
        }, 90000)) << "the recording never started; the desktop's dialog when last looked at: " << answerer.lastSeen()
                   << "; the flow's phase " << int(setup.flow().phase()) << ", the recorder's state " << int(setup.engine().state().kind)
                   << (setup.overlay().isPreparing() ? ", the bar waiting" : "") << (setup.overlay().isCountingDown() ? ", counting down" : "");
        ASSERT_EQ(answerer.failure(), "");
        shareAnswered = answerer.answeredAt();
    }
    ASSERT_TRUE(rig.errors.empty()) << rig.errors.front();
    ASSERT_EQ(setup.flow().phase(), VeskRecordingFlow::Phase::active);
    ASSERT_TRUE(shareAnswered) << "the desktop never asked";
    ASSERT_TRUE(countdownSeen) << "no countdown";
    EXPECT_GT(std::chrono::duration<double>(*countdownSeen - *shareAnswered).count(), 0) << "the countdown ran before Share was pressed";
    ASSERT_FALSE(countdownScreen.isNull()) << "no screenshot during the countdown";
    EXPECT_EQ(countdownScreen.size(), monitor);
    // A whole screen's border lies outside it: nothing of it on the screen.
    EXPECT_EQ(pixelsBesideTheBadge(countdownScreen), 0) << "the countdown's border crosses the screen";
    if (const QByteArray shots = qgetenv("KIVO_WAYLAND_SHOTS"); !shots.isEmpty())
        countdownScreen.save(QString::fromLocal8Bit(shots) + QStringLiteral("/countdown-screen.png"));
    recordingtest::runFor(1.0);
    setup.flow().stop();
    ASSERT_TRUE(test::waitWithEvents([&] { return !rig.reviewed.empty() || !rig.errors.empty(); }, 60000)) << "no movie came";
    ASSERT_TRUE(rig.errors.empty()) << rig.errors.front();

    // Three one-second steps follow the desktop's answer before the first frame.
    const auto stamps = dynamic_cast<ScreenRecorder&>(setup.engine()).lastCounters().captureStamps;
    ASSERT_FALSE(stamps.empty());
    const double firstFrameAfterShare = std::chrono::duration<double>(stamps.front().began - *shareAnswered).count();
    EXPECT_GE(firstFrameAfterShare, 3.0 - 0.05) << "the first frame was taken before the countdown ended";
    const auto movie = recordingtest::probeMovie(rig.reviewed.front());
    ASSERT_NE(movie.stream("video"), nullptr);
    EXPECT_GE(movie.duration, 0.8);
}

}
}
