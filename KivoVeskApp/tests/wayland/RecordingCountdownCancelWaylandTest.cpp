// Calling a recording off on GNOME Wayland as a user does it after asking
// for it from the command line: the app already running, another program's
// window in front, `kivo-vesk record`, the area or the whole screen chosen,
// Return on the bar, Share in the desktop's dialog, and during the countdown
// Escape or Alt+F4 (the desktop's close of whichever window of ours has the
// keyboard: the badge's own, or the veil that carries an area's badge). No
// recording starts and the app lives on; the bar closed with Alt+F4 ends its
// request as well, and the next one works.

#include "KivoVesk/Capture/PortalScreenshot.h"
#include "KivoVesk/tests/RecordingTestSupport.h"
#include "WaylandAppProcess.h"
#include "WaylandPatternClient.h"
#include "testsupport/AccessibleTree.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/GnomeRemoteInput.h"
#include "testsupport/ScreenShareAnswerer.h"
#include "testsupport/WaylandTestSession.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <gtest/gtest.h>

namespace kivo {
namespace {

using Keys = test::GnomeRemoteInput;

// Keeps what the desktop shows in KIVO_WAYLAND_SHOTS (when set), for a failure's message.
std::string desktopShot(const std::string& name)
{
    const QByteArray folder = qgetenv("KIVO_WAYLAND_SHOTS");
    if (folder.isEmpty())
        return {};
    const QString path = QString::fromLocal8Bit(folder) + "/" + QString::fromStdString(name) + ".png";
    PortalScreenshot().take(false, std::chrono::seconds(30)).save(path);
    return "\nthe desktop then: " + path.toStdString();
}

struct CountdownCancelCase {
    const char* name;
    QRect area; // empty: the whole screen, chosen with a click
    bool closedByDesktop; // Alt+F4; else Escape
    bool barClosedFirst; // the first request's bar closed with Alt+F4: the second request is counted down
};

// Every case is a fresh app, so that the desktop's dialog asks (a share the
// user allowed is remembered): the dialog is what takes the keyboard away.
TEST(RecordingCountdownCancelWayland, EscapeOrTheDesktopsCloseCallsOffTheCountdownOfARecordingAskedFromTheCommandLine)
{
    SKIP_OR_FAIL_WITHOUT_WAYLAND_SESSION();
    ASSERT_TRUE(test::setWaylandScreenshotPermission("yes"));
    test::WaylandPatternWindow pattern;
    ASSERT_EQ(pattern.show(), "");
    test::GnomeRemoteInput input;
    ASSERT_TRUE(input.started()) << input.failure();
    test::AccessibleTree tree;
    ASSERT_TRUE(tree.connected()) << tree.failure();
    const QSize monitor = QGuiApplication::primaryScreen()->size();
    const auto handPace = [] { recordingtest::runFor(0.1); };

    const CountdownCancelCase cases[] = {
        { "the whole screen, Escape", QRect(), false, false },
        { "an area, Escape", QRect(320, 160, 640, 360), false, false },
        { "an area, Alt+F4", QRect(200, 200, 480, 300), true, false },
        { "the whole screen, Alt+F4, after Alt+F4 on the bar", QRect(), true, true },
    };
    for (const CountdownCancelCase& cancelCase : cases) {
        SCOPED_TRACE(cancelCase.name);
        test::WaylandAppProcess app;
        ASSERT_TRUE(app.start()) << app.failure();
        const auto cancelled = [&] { return app.count("Recording cancelled before it began"); };
        // `kivo-vesk record` typed in a terminal, and the choice as a hand
        // makes it (made again should the overlay not have the pointer yet).
        const auto requestAndChoose = [&]() -> testing::AssertionResult {
            const auto readyBefore = app.count("Overlay ready");
            const auto completedBefore = app.count("Overlay completed selection");
            if (!app.run({ "record" }))
                return testing::AssertionFailure() << "`kivo-vesk record` failed";
            if (!test::waitWithEvents([&] { return app.count("Overlay ready") > readyBefore; }, 60000))
                return testing::AssertionFailure() << "no overlay:\n" << app.log().toStdString();
            const QRect area = cancelCase.area;
            const bool chosen = test::waitWithEvents([&] {
                const QPoint start = area.isEmpty() ? QPoint(monitor.width() / 2, monitor.height() / 2) : area.topLeft();
                for (int step = 0; step < 4; ++step) {
                    input.moveTo(start.x() - step % 2, start.y());
                    handPace();
                }
                input.button(true);
                if (!area.isEmpty())
                    for (const QPoint point : { area.center(), area.topLeft() + QPoint(area.width(), area.height()) }) {
                        handPace();
                        input.moveTo(point.x(), point.y());
                    }
                handPace();
                input.button(false);
                return test::waitWithEvents([&] { return app.count("Overlay completed selection") > completedBefore; }, 3000);
            }, 30000);
            if (!chosen)
                return testing::AssertionFailure() << "the overlay took no choice" << desktopShot("no-choice");
            return testing::AssertionSuccess();
        };

        if (cancelCase.barClosedFirst) {
            // The bar closed by the desktop ends the request as Escape does,
            // and the next request works.
            ASSERT_TRUE(requestAndChoose());
            ASSERT_TRUE(test::waitWithEvents([&] { return test::activeAccessibleWindow(tree).startsWith("Kivo Vesk Recording Controls"); }, 30000))
                << "the control bar never had the keyboard";
            const auto before = cancelled();
            EXPECT_TRUE(input.press({ Keys::altKey, Keys::f4Key })) << input.failure();
            ASSERT_TRUE(test::waitWithEvents([&] { return cancelled() > before; }, 10000))
                << "Alt+F4 on the bar left the request waiting" << desktopShot("bar-closed");
        }
        ASSERT_TRUE(requestAndChoose());
        {
            test::ScreenShareAnswerer answerer(test::ScreenShareAnswerer::Answer::shareFirstSource);
            // Return once the bar has the keyboard: pressed again until the desktop's dialog comes.
            test::waitWithEvents([&] {
                EXPECT_TRUE(input.press({ Keys::returnKey })) << input.failure();
                return test::waitWithEvents([&] { return answerer.lastSeen().rfind("the dialog", 0) == 0; }, 2000);
            }, 20000);
            ASSERT_TRUE(test::waitWithEvents([&] { return app.said("Countdown shown") || !answerer.failure().empty(); }, 90000))
                << "no countdown; the desktop's dialog when last looked at: " << answerer.lastSeen() << "\n"
                << app.log().toStdString() << desktopShot("no-countdown");
            ASSERT_EQ(answerer.failure(), "");
            ASSERT_TRUE(answerer.answeredAt()) << "the desktop never asked";
        }
        // Half a second into the countdown, as a user changes their mind.
        recordingtest::runFor(0.5);
        const auto before = cancelled();
        EXPECT_TRUE(cancelCase.closedByDesktop ? input.press({ Keys::altKey, Keys::f4Key }) : input.press({ Keys::escapeKey })) << input.failure();
        EXPECT_TRUE(test::waitWithEvents([&] { return cancelled() > before || app.said("Recording started"); }, 20000))
            << app.log().toStdString();
        EXPECT_FALSE(app.said("Recording started")) << "the key never reached the countdown" << desktopShot("recording-started");
        EXPECT_EQ(app.process().state(), QProcess::Running) << app.log().toStdString();
    }
}

}
}
