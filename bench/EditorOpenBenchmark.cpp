// Time from an image file path (and from a capture already in memory) to the
// editor window shown and its canvas first painted, in one warm process.
// On a display (the user's case: scripts/test-session build/bench/EditorOpenBenchmark)
// "painted" means the first paint's pixels reached the X server: the window's
// fresh backing store filled and put. Without a display it runs offscreen and
// says so; those figures leave out the window system and flatter the result.
//   EditorOpenBenchmark [--first-frame FILE.png]
// --first-frame saves what the server shows of the first warm capture editor
// once its first paint is there (the window's pixels, read back from the X
// server), to compare the first frame of two builds pixel for pixel.
#include "KivoVeskApp/Canvas/VeskCanvasView.h"
#include "KivoVeskApp/Editor/VeskEditorCoordinator.h"
#include "KivoVeskApp/Editor/VeskEditorWindow.h"
#include "KivoVeskApp/Editor/VeskEditorWindowController.h"
#include "KivoEngines/Image/ImageToolIO.h"
#include "Platform/Defaults.h"
#include "Platform/MemoryPasteboard.h"
#include "Platform/VirtualClock.h"
#include "testsupport/BusyImage.h"
#include "testsupport/TemporaryFolder.h"
#include "bench/DisplayPaint.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {


// Where one open's time went, in milliseconds from the open's start.
struct OpenPhases {
    double built = 0; // the editor built and shown, before any event ran
    double exposed = 0; // the window system said the window is on screen
    double painted = 0; // the first paint done and its backing store flushed
    double onServer = 0; // the server has the pixels: the open's whole time
};

// Notes when the editor's window is first exposed and when its first paint
// ends (the event after the canvas's paint runs once the frame is flushed).
class PhaseProbe : public QObject {
public:
    QElapsedTimer* timer = nullptr;
    QWidget* window = nullptr;
    double exposed = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (exposed == 0 && event->type() == QEvent::Expose && window && watched == window->windowHandle())
            exposed = double(timer->nsecsElapsed()) / 1e6;
        return false;
    }
};

OpenPhases timeOpen(kivo::VeskEditorCoordinator& coordinator,
    const std::function<kivo::VeskEditorWindowController&()>& open, const QString& frameFile = {})
{
    QElapsedTimer timer;
    timer.start();
    OpenPhases phases;
    auto& controller = open();
    phases.built = double(timer.nsecsElapsed()) / 1e6;
    kivo::bench::PaintProbe probe;
    PhaseProbe phaseProbe;
    phaseProbe.timer = &timer;
    phaseProbe.window = controller.window();
    qApp->installEventFilter(&phaseProbe);
    controller.canvas().installEventFilter(&probe);
    while (!probe.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The backing store is flushed right after the paint that set the flag;
    // one round trip then means the server has the pixels.
    QCoreApplication::processEvents();
    phases.painted = double(timer.nsecsElapsed()) / 1e6;
    kivo::bench::serverRoundTrip();
    phases.onServer = double(timer.nsecsElapsed()) / 1e6;
    phases.exposed = phaseProbe.exposed > 0 ? phaseProbe.exposed : phases.built;
    if (!frameFile.isEmpty() && controller.window()->screen()) {
        const QPixmap frame = controller.window()->screen()->grabWindow(controller.window()->winId());
        if (frame.isNull() || !frame.save(frameFile))
            std::fprintf(stderr, "the first frame could not be saved to %s\n", qPrintable(frameFile));
    }
    qApp->removeEventFilter(&phaseProbe);
    controller.canvas().removeEventFilter(&probe);
    controller.window()->close();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return phases;
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The median of each step of the opens: built, waiting to be exposed,
// painting and flushing, the server's round trip.
void reportPhases(const char* name, const std::vector<OpenPhases>& opens)
{
    std::vector<double> built, exposing, painting, server;
    for (const OpenPhases& phases : opens) {
        built.push_back(phases.built);
        exposing.push_back(phases.exposed - phases.built);
        painting.push_back(phases.painted - phases.exposed);
        server.push_back(phases.onServer - phases.painted);
    }
    std::printf("%-40s built %5.1f  to exposed %5.1f  paint+flush %5.1f  round trip %5.1f ms (medians)\n", name,
        median(built), median(exposing), median(painting), median(server));
}

void report(const char* name, std::vector<double> samples, double goal)
{
    std::sort(samples.begin(), samples.end());
    const double middle = samples[samples.size() / 2];
    std::printf("%-40s median %7.1f ms  min %7.1f ms  max %7.1f ms  goal %5.0f ms  ratio %.2f\n", name, middle,
        samples.front(), samples.back(), goal, middle / goal);
}

}

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QString frameFile;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QLatin1String(argv[i]) == QLatin1String("--first-frame"))
            frameFile = QString::fromLocal8Bit(argv[i + 1]);
    }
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
    const OpenPhases first = timeOpen(
        coordinator, [&]() -> kivo::VeskEditorWindowController& { return coordinator.openImage(file); });

    std::vector<double> decodeOnly;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QImage decoded = kivo::ImageToolIO::read(file);
        decodeOnly.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    std::vector<OpenPhases> fromFile;
    std::vector<OpenPhases> fromMemory;

    for (int i = 0; i < runs + 2; ++i) {
        const OpenPhases a = timeOpen(coordinator, [&]() -> kivo::VeskEditorWindowController& { return coordinator.openImage(file); });
        const OpenPhases b = timeOpen(coordinator, [&]() -> kivo::VeskEditorWindowController& {
            // A fresh bitmap each run, as a new capture is: nothing cached for it.
            // Acknowledged, so closing it asks nothing: an editor left open
            // behind an unanswered alert would hold its memory for the rest
            // of the run, and every later open would start on fresh pages.
            return coordinator.openEditor(kivo::VeskDocument(capture.copy(), 1), std::nullopt, true);
        }, i == 2 ? frameFile : QString());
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
        "first open of the PNG in the process", first.onServer, first.built, first.onServer - first.built);
    const auto totals = [](const std::vector<OpenPhases>& opens) {
        std::vector<double> samples;
        for (const OpenPhases& phases : opens)
            samples.push_back(phases.onServer);
        return samples;
    };
    report("open 3024x1964 PNG file -> painted", totals(fromFile), 120);
    report("open 1920x1080 capture in memory -> painted", totals(fromMemory), 60);
    reportPhases("  PNG file, by step", fromFile);
    reportPhases("  capture in memory, by step", fromMemory);
    return 0;
}
