// The recording's key panels as the desktop's task list sees them, read with
// xprop from the real X server of scripts/test-session.

#include "X11ClipboardFixture.h"

#include "KivoVeskApp/Recording/VeskRecordingControlModel.h"
#include "KivoVeskApp/Recording/VeskRecordingOverlay.h"
#include "Platform/VirtualClock.h"
#include "testsupport/HelperProcess.h"

#include <QtWidgets/QWidget>

using namespace kivo;

namespace {

// The states the window carries now, as xprop prints them.
std::string recordingPanelStates(QWidget& panel)
{
    const test::HelperRun run = test::runHelperProcess(
        QStringLiteral("xprop"), { QStringLiteral("-id"), QString::number(panel.winId()), QStringLiteral("_NET_WM_STATE") });
    return run.output;
}

bool recordingPanelSkipsTheTaskbar(QWidget& panel)
{
    return test::waitFor([&] {
        const std::string states = recordingPanelStates(panel);
        return states.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos
            && states.find("_NET_WM_STATE_SKIP_PAGER") != std::string::npos;
    }, 5000);
}

std::vector<DisplayCapture> recordingPanelDisplays()
{
    DisplayCapture display;
    display.id = 1;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    display.space = ScreenSpace(1, QRectF(screen), QRectF(screen), 1);
    return { display };
}

}

// The control bar (also shown again after a target choice hid it) and the
// countdown badge stay out of the task list and the pager.
TEST(RecordingPanelsX11, TheControlBarAndTheCountdownStayOutOfTheTaskList)
{
    SKIP_OR_FAIL_WITHOUT_PEER(qGuiApp && QGuiApplication::platformName() == "xcb", "an X display (DISPLAY unset)");
    SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable("xprop"), "xprop");
    VirtualClock clock;
    VeskRecordingOverlay overlay(clock, std::chrono::seconds(1));
    VeskRecordingControlModel model(VeskRecordingControlModel::Setup {});
    model.setTarget(RecordingTarget::area(1, QRectF(200, 200, 400, 300)));
    overlay.prepare(model, recordingPanelDisplays(), {}, {}, [](auto) { }, [](std::exception_ptr) { });
    ASSERT_TRUE(overlay.controlPanel());
    QWidget& bar = *overlay.controlPanel();
    ASSERT_TRUE(test::waitFor([&] { return bar.isVisible(); }));
    EXPECT_TRUE(recordingPanelSkipsTheTaskbar(bar)) << recordingPanelStates(bar);
    bar.hide();
    QCoreApplication::processEvents();
    bar.show();
    EXPECT_TRUE(recordingPanelSkipsTheTaskbar(bar)) << "shown again: " << recordingPanelStates(bar);
    overlay.close();

    overlay.countdown(RecordingTarget::area(1, QRectF(200, 200, 400, 300)), recordingPanelDisplays(), {}, [](std::exception_ptr) { });
    ASSERT_TRUE(overlay.countdownPanel());
    EXPECT_TRUE(recordingPanelSkipsTheTaskbar(*overlay.countdownPanel())) << recordingPanelStates(*overlay.countdownPanel());
    overlay.close();
}
