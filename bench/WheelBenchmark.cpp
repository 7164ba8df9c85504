// The operation wheel's latency on a real display (run inside scripts/test-session):
//  - from the release of a lone modifier tap during a file drag to the wheel's
//    first frame at the X server (the controller's 60 Hz sampling included);
//  - the repaint when the pointer moves from one segment to the next, to the
//    pixels at the X server.
// The desktop's input is scripted (the controller's own timers run as usual),
// so the figures are the wheel's, not xdotool's.
//
//   WheelBenchmark [runs]

#include "DisplayPaint.h"

#include "KivoCore/KivoPreferences.h"
#include "KivoCore/Recipes/OperationRegistry.h"
#include "KivoInteraction/Wheel/WheelController.h"
#include "KivoInteraction/Wheel/WheelPresentation.h"
#include "KivoInteraction/Wheel/WheelView.h"
#include "Platform/Defaults.h"
#include "Platform/MainThread.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <numbers>

using namespace kivo;

namespace {

// Drives a real WheelController with a scripted drag and times how soon its panel paints. One
// BenchDesktop is shared by reference between the scripted input, the scripted pasteboard and
// main, which assigns its fields or calls the mouse handler while the controller reads the state
// back through the two interfaces. The drag goes in small steps, with benchSpin running the event
// loop until the controller shows it has noticed one before the next is made. The hover and image
// measurements come last and use the wheel left open by a drag whose button stays down.
struct BenchDesktop {
    std::uint32_t buttons = 0;
    std::uint32_t flags = 0;
    std::function<void(WheelSystemInput::MouseEvent)> handler;
    std::int64_t changeCount = 1;
    QList<QUrl> offered;
};

class BenchInput final : public WheelSystemInput {
public:
    explicit BenchInput(BenchDesktop& desktop) : m_desktop(desktop) { }
    std::uint32_t pressedMouseButtons() override { return m_desktop.buttons; }
    std::uint32_t modifierFlags() override { return m_desktop.flags; }
    std::uint32_t keyDownCount() override { return 0; }
    // A fixed point: main moves the highlight by calling updateHover itself, not by moving this
    // pointer.
    QPoint pointerLocation() override { return { 600, 500 }; }
    void setMouseHandler(std::function<void(MouseEvent)> handler) override { m_desktop.handler = std::move(handler); }
    bool isMonitoring() const override { return static_cast<bool>(m_desktop.handler); }

private:
    BenchDesktop& m_desktop;
};

class BenchPasteboard final : public DragPasteboard {
public:
    explicit BenchPasteboard(BenchDesktop& desktop) : m_desktop(desktop) { }
    std::int64_t changeCount() override { return m_desktop.changeCount; }
    QList<QUrl> fileUrls() override { return m_desktop.offered; }

private:
    BenchDesktop& m_desktop;
};

class BenchOperation final : public FileOperation {
public:
    explicit BenchOperation(int index) : m_index(index) { }
    OperationDescriptor descriptor() const override
    {
        return { "bench.op" + std::to_string(m_index), OperationKind::convert, "Format " + std::to_string(m_index), "photo", true, false, false, true, true };
    }
    bool isAvailable(const FileItem&) const override { return true; }
    std::vector<QUrl> run(const OperationRequest&, const ProgressFunction&) override { return {}; }

private:
    int m_index;
};

// Tests the condition before each turn, so one that already holds returns without handling an
// event. It does not sleep between turns, which would add to the measured time, and it has no
// timeout: a condition that never comes true hangs the benchmark.
template <class Condition>
void benchSpin(Condition condition)
{
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        MainThread::drainForTesting();
    }
}

// The 1-, 5- and 15-minute load averages.
std::string benchLoad()
{
    // If the file cannot be read the three strings stay empty and the result is just two spaces.
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Sorts its own copy, so the caller's order is kept; needs at least one value. The index is
// fraction times size, cut to a whole number and held to the last element: of 20 values, 0.5 gives
// index 10, 0.9 gives 18, and 1.0 gives 20, held to 19, the maximum.
double benchPercentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Text that is not a number reads as 0 and becomes 1, so every list of figures below has a
    // value.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    test::TemporaryFolder folder;
    BenchDesktop desktop;
    std::vector<std::shared_ptr<FileOperation>> operations;
    for (int index = 0; index < 9; ++index)
        operations.push_back(std::make_shared<BenchOperation>(index));
    auto registry = std::make_shared<OperationRegistry>(operations);
    KivoPreferences preferences(Defaults::inMemory());
    // Both adapters keep a reference to desktop, which is declared before the controller and so
    // outlives it. The clock gives seconds counted from its own first call.
    WheelController::System system { std::make_unique<BenchInput>(desktop), std::make_unique<BenchPasteboard>(desktop),
        [] { static QElapsedTimer clock; if (!clock.isValid()) clock.start(); return clock.nsecsElapsed() / 1e9; } };
    WheelController controller(registry, preferences, [](auto, auto) { }, std::move(system));
    controller.start();
    bench::PaintProbe probe;
    controller.panel().view().installEventFilter(&probe);
    const QUrl file = QUrl::fromLocalFile(QString::fromStdString(folder.write("a.png", "pixels").string()));

    std::vector<double> tapToFrame;
    for (int run = 0; run < runs; ++run) {
        desktop.buttons = 1;
        desktop.handler(WheelSystemInput::MouseEvent::leftDown);
        desktop.changeCount += 1;
        desktop.offered = { file };
        desktop.handler(WheelSystemInput::MouseEvent::leftDragged);
        benchSpin([&] { return !controller.items().empty(); });
        desktop.flags = ModifierFlag::shift;
        // The press must be seen before it is taken back: were the flags cleared between two
        // samples, the controller would find no tap at all.
        benchSpin([&] { return controller.heldModifiers() == ModifierFlag::shift; });
        // Cleared only now, so a paint from before the release cannot end the wait below.
        probe.painted = false;
        QElapsedTimer timer;
        // Started before the flags change, so the wait for the controller's next sample is part of
        // the figure.
        timer.start();
        desktop.flags = 0;
        benchSpin([&] { return probe.painted; });
        bench::serverRoundTrip();
        tapToFrame.push_back(timer.nsecsElapsed() / 1e6);
        // No mouse event tells of this release; it shows only in pressedMouseButtons. Waiting for
        // the panel to hide lets the next run begin without a wheel.
        desktop.buttons = 0;
        benchSpin([&] { return !controller.panel().isVisible(); });
    }

    // The wheel shown, the pointer stepping round the ring.
    desktop.buttons = 1;
    desktop.handler(WheelSystemInput::MouseEvent::leftDown);
    // The offered file is still the one set in the loop above, which ran at least once.
    desktop.changeCount += 1;
    desktop.handler(WheelSystemInput::MouseEvent::leftDragged);
    benchSpin([&] { return !controller.items().empty(); });
    desktop.flags = ModifierFlag::shift;
    benchSpin([&] { return controller.heldModifiers() == ModifierFlag::shift; });
    probe.painted = false;
    desktop.flags = 0;
    benchSpin([&] { return controller.panel().isVisible() && probe.painted; });
    std::vector<double> repaint;
    std::vector<double> paintOnly;
    int painted = 0;
    for (int step = 0; step < runs * 10; ++step) {
        const double degrees = 45.0 * (step % 8);
        const double radians = degrees * std::numbers::pi / 180;
        // Points on a circle of radius 110 about (184, 184), clockwise from the top because y
        // grows downwards: step 0 gives (184, 74), step 1 about (261.8, 106.2), step 2 (294, 184).
        const QPointF point(184 + 110 * std::sin(radians), 184 - 110 * std::cos(radians));
        QElapsedTimer timer;
        timer.start();
        probe.painted = false;
        controller.panel().updateHover(point);
        // Unlike update(), repaint() paints before it returns, so the time taken next includes the
        // painting.
        controller.panel().view().repaint();
        paintOnly.push_back(timer.nsecsElapsed() / 1e6);
        // The same timer runs on, so the repaint figure is the paint-only figure plus this round
        // trip.
        bench::serverRoundTrip();
        repaint.push_back(timer.nsecsElapsed() / 1e6);
        painted += probe.painted ? 1 : 0;
    }
    // The paint alone, into an image, with the ring kept (as every repaint
    // draws it) and with every part drawn afresh (as it was drawn before the
    // ring was kept), in the same run.
    std::vector<double> keptPaint, freshPaint;
    QImage offscreen(controller.panel().size(), QImage::Format_ARGB32_Premultiplied);
    for (int step = 0; step < runs * 10; ++step) {
        const double radians = 45.0 * (step % 8) * std::numbers::pi / 180;
        // Moved once per step, so both sources paint the same highlight and their times can be
        // compared.
        controller.panel().updateHover(QPointF(184 + 110 * std::sin(radians), 184 - 110 * std::cos(radians)));
        for (auto source : { WheelView::RingSource::kept, WheelView::RingSource::fresh }) {
            // Cleared before the timer starts, so the fill is not counted.
            offscreen.fill(Qt::transparent);
            QElapsedTimer timer;
            timer.start();
            QPainter painter(&offscreen);
            controller.panel().view().paintWheel(painter, QPointF(18, 18), source);
            painter.end();
            (source == WheelView::RingSource::kept ? keptPaint : freshPaint).push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    // Names the Qt platform plugin in use, since the display figures concern an X server only
    // under xcb.
    std::printf("platform %s, %d runs\n", qPrintable(QGuiApplication::platformName()), runs);
    std::printf("tap release to first frame: median %.1f ms, p90 %.1f ms, max %.1f ms (goal < 50 ms)\n",
        benchPercentile(tapToFrame, 0.5), benchPercentile(tapToFrame, 0.9), benchPercentile(tapToFrame, 1.0));
    std::printf("segment change repaint (%d of %zu painted): median %.2f ms, p95 %.2f ms, max %.2f ms (goal < 4 ms)\n",
        painted, repaint.size(), benchPercentile(repaint, 0.5), benchPercentile(repaint, 0.95), benchPercentile(repaint, 1.0));
    std::printf("  of which hover and paint in the process: median %.2f ms, p95 %.2f ms\n",
        benchPercentile(paintOnly, 0.5), benchPercentile(paintOnly, 0.95));
    std::printf("segment change painted into an image: ring kept median %.2f ms (p95 %.2f), every part afresh median %.2f ms (p95 %.2f)\n",
        benchPercentile(keptPaint, 0.5), benchPercentile(keptPaint, 0.95), benchPercentile(freshPaint, 0.5), benchPercentile(freshPaint, 0.95));
    std::printf("load %s\n", benchLoad().c_str());
    controller.stop();
    return 0;
}
