// What a movie of the screen shows in a headless GNOME Wayland session, where
// the desktop's screen share cannot leave the app's own windows out: the user
// records the whole screen and then an area over another program's known
// pattern, with an editor-like window of the app open and an alert of the
// app, kept above other windows, coming up meanwhile, and every frame read
// back from the movie (ffmpeg) is that pattern alone: no pixel of the
// recording border (GNOME places its strips itself: on the screen's edges, or
// crossing at its centre), of the selection overlay, of the veil or of the
// app's window, from the first frame to the last. The app's window is back once
// the recording has ended. Where nothing of the app can mark a recording
// of the whole screen, the desktop's own sharing indicator ends it: the share
// ended from outside the app ends the recording and hands over the movie,
// whole, as a stop does.

#include "KivoVesk/Capture/PortalScreenshot.h"
#include "KivoVesk/tests/RecordingTestSupport.h"
#include "KivoVeskApp/CaptureFlow/CaptureOverlayView.h"
#include "KivoVeskApp/Recording/VeskRecordingFlow.h"
#include "KivoVeskApp/Recording/VeskRecordingOverlay.h"
#include "KivoVeskApp/Recording/VeskRecordingPanels.h"
#include "KivoVeskApp/Recording/VeskRecordingSetup.h"
#include "WaylandPattern.h"
#include "WaylandPatternClient.h"
#include "WaylandRecordingRig.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/ModalQuestionWalk.h"
#include "testsupport/GnomeRemoteInput.h"
#include "testsupport/ScreenShareAnswerer.h"
#include "testsupport/WaylandTestSession.h"

#include <QtCore/QRegularExpression>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace kivo {
namespace {

// The app's own window in these tests: a colour the pattern never has (its
// blue stays under 70).
constexpr QRgb ownWindowColour = 0xffe628c8; // 230, 40, 200

// A window of the app in the tests' colour.
void paintAsOwnWindow(QWidget& window, const char* title)
{
    window.setWindowTitle(QString::fromUtf8(title));
    QPalette palette;
    palette.setColor(QPalette::Window, QColor::fromRgb(ownWindowColour));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
}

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
// the pattern's own steps (every 256 pixels) within the frame, and away from
// the pointer. The screen's edges are steps of the pattern, but none the
// encoder blurs: the frame's last columns and rows there are checked.
struct FrameMarks {
    int count = 0;
    QPoint first;
    QRgb firstColour = 0;
};

FrameMarks marksInFrame(const std::string& frame, QSize size, QPoint origin, QPoint pointer)
{
    FrameMarks marks;
    const auto nearStep = [](int v, int from, int length) {
        const int step = (v + 128) / 256 * 256;
        return v - step >= -3 && v - step < 3 && step > from && step < from + length;
    };
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QPoint screen = origin + QPoint(x, y);
            if (nearStep(screen.x(), origin.x(), size.width()) || nearStep(screen.y(), origin.y(), size.height()))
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

// Where the pointer stays once the target is chosen: the click at the
// screen's centre, or the drag's end. Drawn in the movie as the user's own.
QPoint pointerAfterChoice(const QRect& area, QSize monitor)
{
    return area.isEmpty() ? QPoint(monitor.width() / 2, monitor.height() / 2) : area.topLeft() + QPoint(area.width(), area.height());
}

// Chooses the whole screen (an empty area: a click at its centre) or drags
// the area on the recording's target overlay, as a hand does, until the bar
// is up.
testing::AssertionResult chooseTarget(test::GnomeRemoteInput& input, VeskRecordingSetup& setup, const QRect& area, QSize monitor)
{
    CaptureOverlayView* view = setup.captureOverlay().views().front();
    const QPoint start = area.isEmpty() ? pointerAfterChoice(area, monitor) : area.topLeft();
    int step = 0;
    if (!test::waitWithEvents([&] { return input.moveTo(start.x() - (++step % 2), start.y()) && view->underMouse(); }, 20000))
        return testing::AssertionFailure() << "the pointer never reached the overlay";
    input.moveTo(start.x(), start.y());
    if (area.isEmpty()) {
        if (!input.click(start))
            return testing::AssertionFailure() << "no click";
    } else {
        // A drag from corner to corner, in steps as a hand makes it.
        if (!input.button(true))
            return testing::AssertionFailure() << "no press";
        const QPoint end = pointerAfterChoice(area, monitor);
        for (int i = 1; i <= 10; ++i) {
            const QPointF at = QPointF(start) + (QPointF(end) - QPointF(start)) * (i / 10.0);
            input.moveTo(at.x(), at.y());
            recordingtest::runFor(0.02);
        }
        if (!input.button(false))
            return testing::AssertionFailure() << "no release";
    }
    if (!test::waitWithEvents([&] { return setup.overlay().controlPanel() && setup.overlay().controlPanel()->isVisible(); }, 30000))
        return testing::AssertionFailure() << "no bar";
    return testing::AssertionSuccess();
}

// Return on the bar, as the user presses it (again, should the bar not have
// the keyboard yet).
testing::AssertionResult pressReturnOnTheBar(test::GnomeRemoteInput& input, VeskRecordingSetup& setup)
{
    const bool confirmed = test::waitWithEvents([&] {
        if (!setup.overlay().isPreparing())
            return true;
        input.press({ 0xff0d });
        return test::waitWithEvents([&] { return !setup.overlay().isPreparing(); }, 1000);
    }, 20000);
    return confirmed ? testing::AssertionSuccess() : testing::AssertionFailure() << "Return never reached the bar";
}

testing::AssertionResult chooseAndConfirm(test::GnomeRemoteInput& input, VeskRecordingSetup& setup, const QRect& area, QSize monitor)
{
    if (testing::AssertionResult chosen = chooseTarget(input, setup, area, monitor); !chosen)
        return chosen;
    return pressReturnOnTheBar(input, setup);
}

// The first frame of the movie (read back by ffmpeg) that holds something
// else than the pattern, said in words; empty when every frame is the pattern.
std::string firstMarkedFrame(const std::filesystem::path& movie, QSize size, QPoint origin, QPoint pointer)
{
    const std::string raw = recordingtest::commandOutput(
        "ffmpeg -v error -i " + recordingtest::quoted(movie) + " -vsync passthrough -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    const std::size_t frameBytes = std::size_t(size.width()) * size.height() * 3;
    if (raw.size() / frameBytes < 20)
        return "only " + std::to_string(raw.size() / frameBytes) + " frames in the movie";
    for (std::size_t at = 0, index = 0; at + frameBytes <= raw.size(); at += frameBytes, ++index) {
        const std::string frame = raw.substr(at, frameBytes);
        const FrameMarks marks = marksInFrame(frame, size, origin, pointer);
        if (marks.count == 0)
            continue;
        // KIVO_WAYLAND_SHOTS=DIR keeps the frame for a look.
        if (const QByteArray shots = qgetenv("KIVO_WAYLAND_SHOTS"); !shots.isEmpty())
            QImage(reinterpret_cast<const uchar*>(frame.data()), size.width(), size.height(), size.width() * 3, QImage::Format_RGB888)
                .save(QString::fromLocal8Bit(shots) + QStringLiteral("/marks-%1-frame-%2.png").arg(origin.x()).arg(index));
        return std::to_string(marks.count) + " pixels of something else than the screen in frame " + std::to_string(index)
            + ", the first at " + std::to_string(marks.first.x()) + "," + std::to_string(marks.first.y()) + " ("
            + std::to_string(qRed(marks.firstColour)) + "," + std::to_string(qGreen(marks.firstColour)) + ","
            + std::to_string(qBlue(marks.firstColour)) + ")";
    }
    return "";
}

TEST(RecordingOwnMarksWayland, MoviesOfTheScreenAndOfAnAreaHoldNothingOfTheApp)
{
    SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
    SKIP_OR_FAIL_WITHOUT_PEER(recordingtest::haveFFmpegTools(), "ffmpeg and ffprobe");
    ASSERT_TRUE(test::setWaylandScreenshotPermission("yes"));
    test::WaylandPatternWindow pattern;
    ASSERT_EQ(pattern.show(), "");
    const QSize monitor = QGuiApplication::primaryScreen()->size();

    // An editor of the app, open over the whole screen while the user records.
    QWidget editor;
    paintAsOwnWindow(editor, "Kivo Vesk editor");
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
        ASSERT_TRUE(chooseAndConfirm(input, setup, markCase.area, monitor));
        // The first recording asks in the desktop's dialog; the second is let
        // through by the desktop's remembered answer.
        ASSERT_EQ(rig.shareUntilRecording(), "");
        const auto recordedFrom = std::chrono::steady_clock::now();
        // An alert of the app comes up meanwhile, above other windows as the
        // app's alerts stand, too large to miss the area wherever the desktop
        // places it.
        QWidget alert(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
        paintAsOwnWindow(alert, "Kivo Vesk");
        alert.resize(900, 560);
        recordingtest::runFor(0.3);
        alert.show();
        recordingtest::runFor(1.2);
        EXPECT_FALSE(editor.isVisible()) << "the app's window came back while the recording runs";
        EXPECT_FALSE(alert.isVisible()) << "the alert shown above other windows stayed on the recorded screen";
        if (markCase.endedByDesktop)
            ASSERT_GE(endOwnScreenShares(), 1) << "no screen share of this process to end";
        else
            setup.flow().stop();
        const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - recordedFrom).count();
        ASSERT_TRUE(test::waitWithEvents([&] { return !reviewed.empty() || !errors.empty(); }, 60000)) << "no movie came";
        ASSERT_TRUE(errors.empty()) << errors.front();
        EXPECT_TRUE(test::waitWithEvents([&] { return editor.isVisible() && editor.windowHandle()->isExposed(); }, 10000))
            << "the app's window is not back after the recording";
        EXPECT_TRUE(test::waitWithEvents([&] { return alert.isVisible() && alert.windowHandle()->isExposed(); }, 10000))
            << "the alert is not back after the recording";

        const auto movie = recordingtest::probeMovie(reviewed.front());
        const recordingtest::ProbedStream* video = movie.stream("video");
        ASSERT_NE(video, nullptr);
        const QSize size(video->width, video->height);
        const QPoint origin = markCase.area.isEmpty() ? QPoint(0, 0) : markCase.area.topLeft();
        EXPECT_EQ(size, markCase.area.isEmpty() ? monitor : markCase.area.size());
        // Whole: to the moment the share or the recording ended.
        EXPECT_NEAR(movie.duration, recorded, 0.5);
        EXPECT_EQ(setup.flow().phase(), VeskRecordingFlow::Phase::idle);
        EXPECT_EQ(firstMarkedFrame(reviewed.front(), size, origin, pointerAfterChoice(markCase.area, monitor)), "");
    }
}

// An area dragged across the whole screen, or down its whole height, is
// recorded to the screen's edges, every pixel where the screen shows it: the
// pointer stops on the last column and row, and the share's picture is cut,
// not scaled, to the movie's even size.
TEST(RecordingOwnMarksWayland, AnAreaDraggedToTheScreensEdgesHoldsTheirPixels)
{
    SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
    SKIP_OR_FAIL_WITHOUT_PEER(recordingtest::haveFFmpegTools(), "ffmpeg and ffprobe");
    ASSERT_TRUE(test::setWaylandScreenshotPermission("yes"));
    test::WaylandPatternWindow pattern;
    ASSERT_EQ(pattern.show(), "");
    const QSize monitor = QGuiApplication::primaryScreen()->size();
    test::GnomeRemoteInput input;
    ASSERT_TRUE(input.started()) << input.failure();
    const MarksCase cases[] = {
        { "the whole width", QRect(0, 200, monitor.width(), 301), false },
        { "the whole height", QRect(401, 0, 400, monitor.height()), false },
    };
    for (const MarksCase& edgeCase : cases) {
        SCOPED_TRACE(edgeCase.name);
        test::WaylandRecordingRig rig;
        VeskRecordingSetup& setup = rig.setup();
        ASSERT_TRUE(rig.requestOverlay()) << "no overlay";
        ASSERT_TRUE(chooseAndConfirm(input, setup, edgeCase.area, monitor));
        ASSERT_EQ(rig.shareUntilRecording(), "");
        recordingtest::runFor(1.0);
        setup.flow().stop();
        ASSERT_TRUE(test::waitWithEvents([&] { return !rig.reviewed.empty() || !rig.errors.empty(); }, 60000)) << "no movie came";
        ASSERT_TRUE(rig.errors.empty()) << rig.errors.front();
        const auto movie = recordingtest::probeMovie(rig.reviewed.front());
        const recordingtest::ProbedStream* video = movie.stream("video");
        ASSERT_NE(video, nullptr);
        // The odd row or column of the area is the encoder's: the last one.
        const QSize size(video->width, video->height);
        EXPECT_EQ(size, QSize(edgeCase.area.width() / 2 * 2, edgeCase.area.height() / 2 * 2));
        EXPECT_EQ(firstMarkedFrame(rig.reviewed.front(), size, edgeCase.area.topLeft(), pointerAfterChoice(edgeCase.area, monitor)), "");
    }
}

// An area recording started while an editor's modal question is up ("save
// changes?", in its exec()): the overlay and the bar take the user's drag and
// Return, no frame of the movie holds the editor or the question, and once
// the recording has ended the question is back and the button then pressed
// is its answer.
TEST(RecordingOwnMarksWayland, AModalQuestionUpIsNotRecordedAndKeepsItsAnswer)
{
    SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
    SKIP_OR_FAIL_WITHOUT_PEER(recordingtest::haveFFmpegTools(), "ffmpeg and ffprobe");
    ASSERT_TRUE(test::setWaylandScreenshotPermission("yes"));
    test::WaylandPatternWindow pattern;
    ASSERT_EQ(pattern.show(), "");
    const QSize monitor = QGuiApplication::primaryScreen()->size();
    QWidget editor;
    paintAsOwnWindow(editor, "Kivo Vesk editor");
    editor.resize(700, 500);
    editor.show();
    ASSERT_TRUE(test::waitWithEvents([&] { return editor.windowHandle() && editor.windowHandle()->isExposed(); }, 30000));
    QMessageBox question(QMessageBox::Question, QStringLiteral("Kivo Vesk"), QStringLiteral("Save changes?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, &editor);
    paintAsOwnWindow(question, "Kivo Vesk");
    test::GnomeRemoteInput input;
    ASSERT_TRUE(input.started()) << input.failure();
    const QRect area(200, 150, 640, 360);
    test::WaylandRecordingRig rig;
    VeskRecordingSetup& setup = rig.setup();
    const auto walk = [&] {
        ASSERT_TRUE(test::waitWithEvents([&] { return question.windowHandle() && question.windowHandle()->isExposed(); }, 30000));
        ASSERT_TRUE(rig.requestOverlay()) << "no overlay";
        ASSERT_TRUE(chooseAndConfirm(input, setup, area, monitor));
        ASSERT_EQ(rig.shareUntilRecording(), "");
        recordingtest::runFor(1.5);
        EXPECT_TRUE(question.isVisible()) << "the question was ended";
        setup.flow().stop();
        ASSERT_TRUE(test::waitWithEvents([&] { return !rig.reviewed.empty() || !rig.errors.empty(); }, 60000)) << "no movie came";
        ASSERT_TRUE(rig.errors.empty()) << rig.errors.front();
        EXPECT_TRUE(test::waitWithEvents([&] { return question.windowHandle()->isExposed() && editor.windowHandle()->isExposed(); }, 10000))
            << "the question and its editor are not back after the recording";
        EXPECT_EQ(firstMarkedFrame(rig.reviewed.front(), area.size(), area.topLeft(), pointerAfterChoice(area, monitor)), "");
    };
    EXPECT_EQ(test::discardAfterWalk(question, walk), QMessageBox::Discard) << "the question did not keep the user's answer";
}

// An alert of the whole app that comes up while the bar is up (an upload
// failed, another job's alert), with an editor of the app open too, steps
// aside without taking the keys: Return on the bar starts the recording
// (the desktop asks, then the countdown), Escape during the countdown calls
// it off (no movie, nothing said); the alert is then back, blocking the app
// again, and the button pressed there is its answer.
TEST(RecordingOwnMarksWayland, AnAlertThatStepsAsideLeavesTheKeysWithTheBarAndTheCountdown)
{
    SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
    ASSERT_TRUE(test::setWaylandScreenshotPermission("yes"));
    test::WaylandPatternWindow pattern;
    ASSERT_EQ(pattern.show(), "");
    const QSize monitor = QGuiApplication::primaryScreen()->size();
    QWidget editor;
    paintAsOwnWindow(editor, "\u05e9\u05dc\u05d5\u05dd.png");
    editor.resize(500, 400);
    editor.show();
    ASSERT_TRUE(test::waitWithEvents([&] { return editor.windowHandle() && editor.windowHandle()->isExposed(); }, 30000));
    test::GnomeRemoteInput input;
    ASSERT_TRUE(input.started()) << input.failure();
    const QRect area(200, 150, 640, 360);
    test::WaylandRecordingRig rig;
    VeskRecordingSetup& setup = rig.setup();
    ASSERT_TRUE(rig.requestOverlay()) << "no overlay";
    ASSERT_TRUE(chooseTarget(input, setup, area, monitor));
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Kivo Vesk"), QStringLiteral("Could not upload \u201cna\u00efve.png\u201d."),
        QMessageBox::Discard);
    alert.setWindowModality(Qt::ApplicationModal);
    const auto walk = [&] {
        ASSERT_TRUE(test::waitWithEvents([&] {
            return alert.windowHandle() && !alert.windowHandle()->isExposed() && QApplication::activeModalWidget() != &alert;
        }, 10000)) << "the alert stayed up";
        // The desktop's focus settles after the alert has gone.
        recordingtest::runFor(0.5);
        {
            test::ScreenShareAnswerer answerer(test::ScreenShareAnswerer::Answer::shareFirstSource);
            ASSERT_TRUE(pressReturnOnTheBar(input, setup));
            ASSERT_TRUE(test::waitWithEvents([&] {
                return setup.overlay().isCountingDown() || !rig.errors.empty() || !answerer.failure().empty();
            }, 90000)) << "no countdown; the desktop's dialog when last looked at: " << answerer.lastSeen();
            ASSERT_EQ(answerer.failure(), "");
            ASSERT_TRUE(rig.errors.empty()) << rig.errors.front();
        }
        // Half a second into the countdown, as a user changes their mind.
        recordingtest::runFor(0.5);
        ASSERT_TRUE(input.press({ test::GnomeRemoteInput::escapeKey })) << input.failure();
        EXPECT_TRUE(test::waitWithEvents([&] { return setup.flow().phase() == VeskRecordingFlow::Phase::idle; }, 20000))
            << "Escape did not call the countdown off";
        recordingtest::runFor(1.0);
        EXPECT_TRUE(rig.reviewed.empty()) << "the recording went on";
        EXPECT_TRUE(rig.errors.empty()) << rig.errors.front();
        EXPECT_TRUE(alert.isVisible()) << "the alert was answered unseen";
        EXPECT_TRUE(test::waitWithEvents([&] { return alert.windowHandle()->isExposed(); }, 10000)) << "the alert did not come back";
        EXPECT_EQ(QApplication::activeModalWidget(), &alert) << "the alert no longer blocks";
    };
    EXPECT_EQ(test::discardAfterWalk(alert, walk), QMessageBox::Discard) << "the alert did not keep the user's answer";
}

// How far a pixel of the desktop's screenshot lies from the pattern's pixel
// there, the pattern seen through the veil (black at 45 %) when `veiled`.
int offPattern(const QImage& screen, int x, int y, bool veiled)
{
    const QRgb expected = test::waylandPattern(x, y);
    const double keep = veiled ? 1.0 - 115.0 / 255.0 : 1.0;
    const QRgb pixel = screen.pixel(x, y);
    return std::max({ std::abs(qRed(pixel) - int(qRed(expected) * keep)), std::abs(qGreen(pixel) - int(qGreen(expected) * keep)),
        std::abs(qBlue(pixel) - int(qBlue(expected) * keep)) });
}

// Pixels of `box` on the screenshot that are not the pattern (veiled or
// clear, as asked), leaving out `skip`: how many, and the box round them.
struct OffPattern {
    int count = 0;
    QRect bounds;
};

OffPattern offPatternIn(const QImage& screen, const QRect& box, bool veiled, const QRect& skip = QRect())
{
    OffPattern off;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (!skip.contains(x, y) && offPattern(screen, x, y, veiled) > 20) {
                ++off.count;
                off.bounds |= QRect(x, y, 1, 1);
            }
    return off;
}

int pixelsOffPattern(const QImage& screen, const QRect& box, bool veiled, const QRect& skip = QRect())
{
    return offPatternIn(screen, box, veiled, skip).count;
}

// Whether the desktop's screenshot shows the veil's hole where the area is:
// clear inside (but `inside`, what may stand there), and veiled in the 40 rows
// just above (but the size label) and below it, where the hole lay when it
// was drawn moved by the room the desktop's bar takes, on the wrong side.
// Said in words where not.
std::string holeOffArea(const QImage& screen, const QRect& area, const QRect& inside, const QRect& pointerBox)
{
    std::string off;
    if (const int count = pixelsOffPattern(screen, area.adjusted(4, 4, -4, -4), false, inside))
        off += std::to_string(count) + " pixels in the area are not clear; ";
    if (const int count = pixelsOffPattern(screen, QRect(area.left() + 4, area.bottom() + 5, area.width() - 8, 40), true, pointerBox))
        off += std::to_string(count) + " pixels below the area are not veiled; ";
    const QRect sizeLabel(area.center().x() - 60, area.top() - 44, 120, 40);
    if (const int count = pixelsOffPattern(screen, QRect(area.left() + 4, area.top() - 44, area.width() - 8, 40), true, sizeLabel))
        off += std::to_string(count) + " pixels above the area are not veiled; ";
    return off;
}

// An area recording started while another window of the app (the launcher,
// as the user left it) stands covered by another program's full-screen
// window, in one run of the app: first with the desktop's top bar moved to
// the screen's bottom edge, then with the bar back at the top, the same room
// either way (the desktop places the veil's window in the room the bar
// leaves, and tells no client where), then with the bar moved to the bottom
// while the full-screen window hid it (the desktop moves the veil's window
// once the veil has brought the bar back). From the moment the area is chosen
// (the bar's preparation, before the first share and after the bar moved)
// and through the countdown, the desktop shows the veil's clear hole exactly
// where the area is, with the countdown's badge on the area's centre (not
// where the desktop centres a window of its own); the movie is that area and
// holds nothing of the app from its first frame on: not the covered window
// (the desktop raises it once the selection closes), nor the badge, the
// veil, the hole's edge or the size label.
TEST(RecordingOwnMarksWayland, TheVeilShowsTheRecordedAreaAndNoWindowOfTheAppIsRecorded)
{
    SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
    SKIP_OR_FAIL_WITHOUT_PEER(recordingtest::haveFFmpegTools(), "ffmpeg and ffprobe");
    ASSERT_TRUE(test::setWaylandScreenshotPermission("yes"));
    QWidget launcher;
    paintAsOwnWindow(launcher, "Kivo Vesk");
    launcher.resize(400, 300);
    launcher.show();
    ASSERT_TRUE(test::waitWithEvents([&] { return launcher.windowHandle() && launcher.windowHandle()->isExposed(); }, 30000));
    const QSize monitor = QGuiApplication::primaryScreen()->size();

    test::GnomeRemoteInput input;
    ASSERT_TRUE(input.started()) << input.failure();
    // Off the screen's centre, where the desktop puts a window it places
    // itself, and below where it shows its notices.
    const QRect area(96, 160, 400, 300);
    const QPoint pointer = pointerAfterChoice(area, monitor);
    const QRect pointerBox(pointer - QPoint(32, 32), QSize(64, 64));
    struct PanelBackOnTop {
        ~PanelBackOnTop() { test::placeWaylandPanel(QStringLiteral("top")); }
    } panelBack;
    test::WaylandRecordingRig rig;
    VeskRecordingSetup& setup = rig.setup();
    PortalScreenshot screenshots;
    std::optional<test::WaylandPatternWindow> pattern;
    // Where the user moves the bar: while it is on the screen, or while the
    // other program's full-screen window hides it (GNOME then leaves its room
    // where it was until the bar shows again, which the veil brings about).
    struct BarMove {
        const char* edge;
        bool whileHidden;
    };
    for (const BarMove move : { BarMove { "bottom", false }, BarMove { "top", false }, BarMove { "bottom", true } }) {
        SCOPED_TRACE(std::string("the desktop's top bar moved to the ") + move.edge + (move.whileHidden ? " while hidden" : ""));
        pattern.reset();
        if (!move.whileHidden)
            ASSERT_TRUE(test::placeWaylandPanel(QString::fromLatin1(move.edge))) << "the session's shell cannot move its top bar";
        ASSERT_EQ(pattern.emplace().show(), ""); // over the launcher
        if (move.whileHidden) {
            ASSERT_TRUE(test::waitWithEvents([&] {
                const QImage screen = screenshots.take(false, std::chrono::seconds(30));
                return screen.size() == monitor && pixelsOffPattern(screen, QRect(0, 0, monitor.width(), 40), false) == 0;
            }, 30000)) << "the full-screen window never hid the bar";
            ASSERT_TRUE(test::placeWaylandPanel(QString::fromLatin1(move.edge))) << "the session's shell cannot move its top bar";
        }
        rig.reviewed.clear();
        ASSERT_TRUE(rig.requestOverlay()) << "no overlay";
        ASSERT_TRUE(chooseTarget(input, setup, area, monitor));
        // The bar's preparation as the desktop shows it, once the target's
        // overlay (its own veil over the still) has gone and the veil is on
        // the screen (the desktop fades windows out and in, slowly on a
        // loaded machine): veiled far right of the area, wherever the hole
        // lies, and where the overlay's hint stood above the bottom edge.
        ASSERT_TRUE(test::waitWithEvents([&] { return setup.captureOverlay().views().empty(); }, 30000)) << "the overlay stayed";
        const QRect farFromArea(monitor.width() - 200, 300, 150, 100);
        const QRect overlayHint(monitor.width() / 2 - 280, monitor.height() - 50, 560, 14);
        QImage preparationScreen;
        ASSERT_TRUE(test::waitWithEvents([&] {
            preparationScreen = screenshots.take(false, std::chrono::seconds(30));
            return preparationScreen.size() == monitor && pixelsOffPattern(preparationScreen, farFromArea, true) == 0
                && pixelsOffPattern(preparationScreen, overlayHint, true) == 0;
        }, 30000)) << "no veil on the screen during the preparation";
        // The bar and its notice stand where the session centres a new window.
        const QSize barSize = setup.overlay().controlPanel()->size();
        const QRect bar = QRect(QPoint((monitor.width() - barSize.width()) / 2, (monitor.height() - barSize.height()) / 2), barSize)
                              .adjusted(-24, -24, 24, 24);
        ASSERT_TRUE(pressReturnOnTheBar(input, setup));
        // The countdown as the desktop shows it once its badge is drawn,
        // whatever the veil's own search for its place has come to.
        std::optional<std::chrono::steady_clock::time_point> countdownSeen;
        QImage countdownScreen;
        {
            test::ScreenShareAnswerer answerer(test::ScreenShareAnswerer::Answer::shareFirstSource);
            ASSERT_TRUE(test::waitWithEvents([&] {
                const auto now = std::chrono::steady_clock::now();
                if (!countdownSeen && setup.overlay().isCountingDown())
                    countdownSeen = now;
                if (countdownSeen && countdownScreen.isNull() && setup.overlay().isCountingDown()
                    && now - *countdownSeen > std::chrono::seconds(1))
                    countdownScreen = screenshots.take(false, std::chrono::seconds(30));
                return setup.flow().phase() == VeskRecordingFlow::Phase::active || !rig.errors.empty() || !answerer.failure().empty()
                    || setup.flow().phase() == VeskRecordingFlow::Phase::idle;
            }, 90000)) << "the recording never started; the desktop's dialog when last looked at: " << answerer.lastSeen();
            ASSERT_EQ(answerer.failure(), "");
        }
        ASSERT_TRUE(rig.errors.empty()) << rig.errors.front();
        ASSERT_EQ(setup.flow().phase(), VeskRecordingFlow::Phase::active);
        recordingtest::runFor(1.5);
        EXPECT_FALSE(launcher.isVisible()) << "the app's window came back while the recording runs";
        setup.flow().stop();
        ASSERT_TRUE(test::waitWithEvents([&] { return !rig.reviewed.empty() || !rig.errors.empty(); }, 60000)) << "no movie came";
        ASSERT_TRUE(rig.errors.empty()) << rig.errors.front();
        EXPECT_TRUE(test::waitWithEvents([&] { return launcher.isVisible(); }, 10000)) << "the app's window is not back after the recording";

        ASSERT_EQ(preparationScreen.size(), monitor) << "no screenshot during the preparation";
        ASSERT_EQ(countdownScreen.size(), monitor) << "no screenshot during the countdown";
        if (const QByteArray shots = qgetenv("KIVO_WAYLAND_SHOTS"); !shots.isEmpty()) {
            const QString round = QLatin1String(move.edge) + (move.whileHidden ? QStringLiteral("-hidden") : QString());
            preparationScreen.save(QString::fromLocal8Bit(shots) + QStringLiteral("/preparation-area-bar-%1.png").arg(round));
            countdownScreen.save(QString::fromLocal8Bit(shots) + QStringLiteral("/countdown-area-bar-%1.png").arg(round));
        }
        EXPECT_EQ(holeOffArea(preparationScreen, area, bar, pointerBox), "") << "during the preparation";
        // The badge is the only thing in the hole, centred on it.
        const QRect badge(area.center() - QPoint(70, 70), QSize(141, 141));
        EXPECT_EQ(holeOffArea(countdownScreen, area, badge, pointerBox), "") << "during the countdown";
        const OffPattern badgeSeen = offPatternIn(countdownScreen, area.adjusted(4, 4, -4, -4), false);
        EXPECT_GT(badgeSeen.count, 5000) << "no badge in the area during the countdown";
        EXPECT_LE((badgeSeen.bounds.center() - area.center()).manhattanLength(), 4)
            << "the badge is centred at " << badgeSeen.bounds.center().x() << "," << badgeSeen.bounds.center().y();
        const QRect screenCentre(monitor.width() / 2 - 70, monitor.height() / 2 - 70, 140, 140);
        EXPECT_EQ(pixelsOffPattern(countdownScreen, screenCentre, true), 0) << "something of ours at the screen's centre";
        const auto movie = recordingtest::probeMovie(rig.reviewed.front());
        const recordingtest::ProbedStream* video = movie.stream("video");
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(QSize(video->width, video->height), area.size());
        EXPECT_EQ(firstMarkedFrame(rig.reviewed.front(), area.size(), area.topLeft(), pointer), "");
    }
}

}
}
