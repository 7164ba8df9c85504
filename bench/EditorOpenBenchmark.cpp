// Time from an image file path (and from a capture already in memory) to the
// editor window shown and its canvas first painted, in one warm process.
// On a display (the user's case: scripts/test-session build/bench/EditorOpenBenchmark)
// "painted" means the first paint's pixels reached the X server: the window's
// fresh backing store filled and put. Without a display it runs offscreen and
// says so; those figures leave out the window system and flatter the result.
#include "KivoVeskApp/Canvas/VeskCanvasView.h"
#include "KivoVeskApp/Editor/VeskEditorCoordinator.h"
#include "KivoVeskApp/Editor/VeskEditorWindow.h"
#include "KivoVeskApp/Editor/VeskEditorWindowController.h"
#include "KivoEngines/ImageToolIO.h"
#include "Platform/Defaults.h"
#include "Platform/MemoryPasteboard.h"
#include "Platform/VirtualClock.h"
#include "testsupport/BusyImage.h"
#include "testsupport/TemporaryFolder.h"
#include "bench/DisplayPaint.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {


// Milliseconds to the first paint; `opened` (when given) gets the part until
// the editor was built and shown, before any paint.
double timeOpen(kivo::VeskEditorCoordinator& coordinator,
    const std::function<kivo::VeskEditorWindowController&()>& open, double* opened = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    auto& controller = open();
    if (opened)
        *opened = double(timer.nsecsElapsed()) / 1e6;
    kivo::bench::PaintProbe probe;
    controller.canvas().installEventFilter(&probe);
    while (!probe.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The backing store is flushed right after the paint that set the flag;
    // one round trip then means the server has the pixels.
    QCoreApplication::processEvents();
    kivo::bench::serverRoundTrip();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    controller.canvas().removeEventFilter(&probe);
    controller.window()->close();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return ms;
}

void report(const char* name, std::vector<double> samples, double goal)
{
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    std::printf("%-40s median %7.1f ms  min %7.1f ms  max %7.1f ms  goal %5.0f ms  ratio %.2f\n", name, median,
        samples.front(), samples.back(), goal, median / goal);
}

}

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    auto defaults = kivo::Defaults::inMemory();
    kivo::VirtualClock clock;
    kivo::MemoryPasteboard pasteboard;
    kivo::test::TemporaryFolder folder;
    kivo::VeskEditorCoordinator coordinator({ defaults.get(), &clock, &pasteboard, QSizeF(1920, 1080), false });

    const auto file = folder.path() / "capture.png";
    kivo::test::busyImage({ 3024, 1964 }).save(QString::fromStdString(file.string()));
    const QImage capture = kivo::test::busyImage({ 1920, 1080 });
    const int runs = 15;

    // The first open in the process lands on memory the process never
    // touched: what a user meets the first time an image is opened.
    double firstBuilt = 0;
    const double firstOpen = timeOpen(
        coordinator, [&]() -> kivo::VeskEditorWindowController& { return coordinator.openImage(file); }, &firstBuilt);

    std::vector<double> decodeOnly;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QImage decoded = kivo::ImageToolIO::read(file);
        decodeOnly.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    std::vector<double> fromFile;
    std::vector<double> fromMemory;

    for (int i = 0; i < runs + 2; ++i) {
        const double a = timeOpen(coordinator, [&]() -> kivo::VeskEditorWindowController& { return coordinator.openImage(file); });
        const double b = timeOpen(coordinator, [&]() -> kivo::VeskEditorWindowController& {
            // A fresh bitmap each run, as a new capture is: nothing cached for it.
            // Acknowledged, so closing it asks nothing: an editor left open
            // behind an unanswered alert would hold its memory for the rest
            // of the run, and every later open would start on fresh pages.
            return coordinator.openEditor(kivo::VeskDocument(capture.copy(), 1), std::nullopt, true);
        });
        if (i >= 2) { // the first two runs warm caches, fonts and icons
            fromFile.push_back(a);
            fromMemory.push_back(b);
        }
    }
    if (!coordinator.controllers().empty()) {
        std::fprintf(stderr, "%zu editors stayed open: the figures would count their memory\n",
            coordinator.controllers().size());
        return 1;
    }
    report("decode 3024x1964 PNG alone", decodeOnly, 120);
    std::printf("%-40s %7.1f ms  (read, decoded and built %.1f ms, first paint %.1f ms)\n",
        "first open of the PNG in the process", firstOpen, firstBuilt, firstOpen - firstBuilt);
    report("open 3024x1964 PNG file -> painted", fromFile, 120);
    report("open 1920x1080 capture in memory -> painted", fromMemory, 60);
    return 0;
}
