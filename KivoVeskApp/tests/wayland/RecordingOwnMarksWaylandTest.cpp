// What a movie of the screen shows in a headless GNOME Wayland session, where
// the desktop's screen share cannot leave the app's own windows out: the user
// records the whole screen and then an area over another program's known
// pattern, with an editor-like window of the app open, and every frame read
// back from the movie (ffmpeg) is that pattern alone: no pixel of the
// recording border (GNOME places its strips itself: on the screen's edges, or
// crossing at its centre), of the selection overlay, of the veil or of the
// app's window, from the first frame to the last. The app's window is back once
// the recording has ended. Where nothing of the app can mark a recording
// of the whole screen, the desktop's own sharing indicator ends it: the share
// ended from outside the app ends the recording and hands over the movie,
// whole, as a stop does.

#include "KivoVesk/tests/RecordingTestSupport.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayView.h"
#include "KivoVeskApp/Recording/VeskRecordingFlow.h"
#include "KivoVeskApp/Recording/VeskRecordingOverlay.h"
#include "KivoVeskApp/Recording/VeskRecordingSetup.h"
#include "WaylandPattern.h"
#include "WaylandPatternClient.h"
#include "WaylandRecordingRig.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/GnomeRemoteInput.h"
#include "testsupport/WaylandTestSession.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace kivo {
namespace {

// The app's own window in these tests: a colour the pattern never has (its
// blue stays under 70).
constexpr QRgb ownWindowColour = 0xffe628c8; // 230, 40, 200

struct MarksCase {
    const char* name;
    QRect area; // empty: the whole screen, chosen with a click
    bool endedByDesktop; // the share ended from outside, as GNOME's indicator ends it; else the app's stop
};

// Ends this process's screen shares from the desktop's side, as GNOME's
// sharing indicator ends them: the desktop's portal backend closes each
// session (and with it mutter's screen cast), found among the portal's
// session objects of this process's bus connection. Answers how many.
int endOwnScreenShares()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString sessions = QStringLiteral("/org/freedesktop/portal/desktop/session/")
        + bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    QDBusMessage introspect = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), sessions,
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    const QDBusMessage reply = bus.call(introspect, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    int ended = 0;
    static const QRegularExpression child(QStringLiteral("<node name=\"([^\"]+)\""));
    for (const auto& match : child.globalMatch(reply.arguments().front().toString())) {
        QDBusMessage close = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.impl.portal.desktop.gnome"),
            sessions + QLatin1Char('/') + match.captured(1), QStringLiteral("org.freedesktop.impl.portal.Session"), QStringLiteral("Close"));
        ended += bus.call(close, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
    }
    return ended;
}

// Pixels of a movie frame (rgb24, the target's size) that the pattern at
// `origin` does not explain: further off than the encoder's loss, away from
// the pattern's own steps (every 256 pixels), and away from the pointer.
struct FrameMarks {
    int count = 0;
    QPoint first;
    QRgb firstColour = 0;
};

FrameMarks marksInFrame(const std::string& frame, QSize size, QPoint origin, QPoint pointer)
{
    FrameMarks marks;
    const auto nearStep = [](int v) { return v % 256 < 3 || v % 256 > 252; };
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QPoint screen = origin + QPoint(x, y);
            if (nearStep(screen.x()) || nearStep(screen.y()))
                continue;
            if (std::abs(screen.x() - pointer.x()) < 32 && std::abs(screen.y() - pointer.y()) < 32)
                continue;
            const auto* pixel = reinterpret_cast<const unsigned char*>(frame.data()) + (std::size_t(y) * size.width() + x) * 3;
            const QRgb expected = test::waylandPattern(screen.x(), screen.y());
            const int off = std::max({ std::abs(pixel[0] - qRed(expected)), std::abs(pixel[1] - qGreen(expected)),
                std::abs(pixel[2] - qBlue(expected)) });
            if (off <= 48)
                continue;
            if (marks.count++ == 0) {
                marks.first = screen;
                marks.firstColour = qRgb(pixel[0], pixel[1], pixel[2]);
            }
        }
    }
    return marks;
}

TEST(RecordingOwnMarksWayland, MoviesOfTheScreenAndOfAnAreaHoldNothingOfTheApp)
{
    SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
    SKIP_OR_FAIL_WITHOUT_PEER(recordingtest::haveFFmpegTools(), "ffmpeg and ffprobe");
    ASSERT_TRUE(test::setWaylandScreenshotPermission("yes"));
    QProcess pattern;
    ASSERT_EQ(test::showWaylandPatternWindow(pattern), "");
    const QSize monitor = QGuiApplication::primaryScreen()->size();

    // An editor of the app, open over the whole screen while the user records.
    QWidget editor;
    editor.setWindowTitle(QStringLiteral("Kivo Vesk editor"));
    QPalette palette;
    palette.setColor(QPalette::Window, QColor::fromRgb(ownWindowColour));
    editor.setPalette(palette);
    editor.setAutoFillBackground(true);
    editor.showMaximized();
    ASSERT_TRUE(test::waitWithEvents([&] { return editor.windowHandle() && editor.windowHandle()->isExposed(); }, 30000));

    test::GnomeRemoteInput input;
    ASSERT_TRUE(input.started()) << input.failure();
    const MarksCase cases[] = {
        { "the whole screen", QRect(), false },
        { "an area", QRect(300, 180, 640, 360), true },
    };
    for (const MarksCase& markCase : cases) {
        SCOPED_TRACE(markCase.name);
        test::WaylandRecordingRig rig;
        VeskRecordingSetup& setup = rig.setup();
        std::vector<std::filesystem::path>& reviewed = rig.reviewed;
        std::vector<std::string>& errors = rig.errors;
        ASSERT_TRUE(rig.requestOverlay()) << "no overlay";
        CaptureOverlayView* view = setup.captureOverlay().views().front();
        const QPoint start = markCase.area.isEmpty() ? QPoint(monitor.width() / 2, monitor.height() / 2) : markCase.area.topLeft();
        int step = 0;
        ASSERT_TRUE(test::waitWithEvents([&] { return input.moveTo(start.x() - (++step % 2), start.y()) && view->underMouse(); }, 20000))
            << "the pointer never reached the overlay";
        input.moveTo(start.x(), start.y());
        if (markCase.area.isEmpty()) {
            ASSERT_TRUE(input.click(start));
        } else {
            // A drag from corner to corner, in steps as a hand makes it.
            ASSERT_TRUE(input.button(true));
            const QPoint end = markCase.area.topLeft() + QPoint(markCase.area.width(), markCase.area.height());
            for (int i = 1; i <= 10; ++i) {
                const QPointF at = QPointF(start) + (QPointF(end) - QPointF(start)) * (i / 10.0);
                input.moveTo(at.x(), at.y());
                recordingtest::runFor(0.02);
            }
            ASSERT_TRUE(input.button(false));
        }
        ASSERT_TRUE(test::waitWithEvents([&] { return setup.overlay().controlPanel() && setup.overlay().controlPanel()->isVisible(); }, 30000))
            << "no bar";
        // Return on the bar, as the user presses it.
        ASSERT_TRUE(test::waitWithEvents([&] {
            if (!setup.overlay().isPreparing())
                return true;
            input.press({ 0xff0d });
            return test::waitWithEvents([&] { return !setup.overlay().isPreparing(); }, 1000);
        }, 20000)) << "Return never reached the bar";
        // The first recording asks in the desktop's dialog; the second is let
        // through by the desktop's remembered answer.
        ASSERT_EQ(rig.shareUntilRecording(), "");
        const auto recordedFrom = std::chrono::steady_clock::now();
        recordingtest::runFor(1.5);
        EXPECT_FALSE(editor.isVisible()) << "the app's window came back while the recording runs";
        if (markCase.endedByDesktop)
            ASSERT_GE(endOwnScreenShares(), 1) << "no screen share of this process to end";
        else
            setup.flow().stop();
        const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - recordedFrom).count();
        ASSERT_TRUE(test::waitWithEvents([&] { return !reviewed.empty() || !errors.empty(); }, 60000)) << "no movie came";
        ASSERT_TRUE(errors.empty()) << errors.front();
        EXPECT_TRUE(test::waitWithEvents([&] { return editor.isVisible() && editor.windowHandle()->isExposed(); }, 10000))
            << "the app's window is not back after the recording";

        const auto movie = recordingtest::probeMovie(reviewed.front());
        const recordingtest::ProbedStream* video = movie.stream("video");
        ASSERT_NE(video, nullptr);
        const QSize size(video->width, video->height);
        const QPoint origin = markCase.area.isEmpty() ? QPoint(0, 0) : markCase.area.topLeft();
        EXPECT_EQ(size, markCase.area.isEmpty() ? monitor : markCase.area.size());
        // Whole: to the moment the share or the recording ended.
        EXPECT_NEAR(movie.duration, recorded, 0.5);
        EXPECT_EQ(setup.flow().phase(), VeskRecordingFlow::Phase::idle);
        const std::string raw = recordingtest::commandOutput("ffmpeg -v error -i " + recordingtest::quoted(reviewed.front())
            + " -vsync passthrough -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
        const std::size_t frameBytes = std::size_t(size.width()) * size.height() * 3;
        ASSERT_GE(raw.size() / frameBytes, 20u) << "the movie's frames";
        // The pointer stays where the user last left it on the screen, the
        // click or the drag's end: drawn in the movie as the user's own.
        const QPoint pointer = markCase.area.isEmpty() ? start : markCase.area.topLeft() + QPoint(markCase.area.width(), markCase.area.height());
        for (std::size_t at = 0, index = 0; at + frameBytes <= raw.size(); at += frameBytes, ++index) {
            const std::string frame = raw.substr(at, frameBytes);
            const FrameMarks marks = marksInFrame(frame, size, origin, pointer);
            if (marks.count == 0)
                continue;
            ADD_FAILURE() << marks.count << " pixels of something else than the screen in frame " << index << ", the first at "
                          << marks.first.x() << "," << marks.first.y() << " (" << qRed(marks.firstColour) << ","
                          << qGreen(marks.firstColour) << "," << qBlue(marks.firstColour) << ")";
            // KIVO_WAYLAND_SHOTS=DIR keeps the frame for a look.
            if (const QByteArray shots = qgetenv("KIVO_WAYLAND_SHOTS"); !shots.isEmpty())
                QImage(reinterpret_cast<const uchar*>(frame.data()), size.width(), size.height(), size.width() * 3, QImage::Format_RGB888)
                    .save(QString::fromLocal8Bit(shots) + QStringLiteral("/marks-%1-frame-%2.png").arg(origin.x()).arg(index));
            break;
        }
    }
    pattern.kill();
    pattern.waitForFinished(10000);
}

}
}
