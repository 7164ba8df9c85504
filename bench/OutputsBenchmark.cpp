// Two outputs of an annotated 3024 x 1964 capture, in one warm process: copy
// to the clipboard (render, PNG and TIFF on one item, the clipboard write)
// and the start of a drag out (the snapshot PNG rendered and written to the
// private output folder, its bytes read for the drag).
// Run with QT_QPA_PLATFORM=offscreen (set here when unset). Prints the
// median and the slowest of the runs for each, in milliseconds.
#include "KivoEngines/Image/PngCodec.h"
#include "KivoEngines/Image/TiffCodec.h"
#include "KivoVesk/VeskRenderer.h"
#include "KivoVeskApp/EditorModel/VeskClipboardItem.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/EditorModel/VeskFilePromise.h"
#include "KivoVeskApp/EditorModel/VeskOutputSnapshot.h"
#include "Platform/Defaults.h"
#include "Platform/MemoryPasteboard.h"
#include "Platform/VirtualClock.h"
#include "testsupport/BusyImage.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using namespace kivo;

// Adds 20 annotations: six rounds of rectangle, arrow and counter, then one text and one
// redaction. The rounds step x by 400 from 200 to 2200, so the last arrow ends at x 2450, inside
// the 3024-wide image.
void annotate(VeskEditorModel& model)
{
    const VeskStyle style(VeskColor::defaultAnnotationColor, 5, 24, true, 12);
    for (int i = 0; i < 6; ++i) {
        const double x = 200 + i * 400;
        model.addAnnotation({ QUuid::createUuid(), AnnotationKind::shape(ShapeVariant::rect, { x, 200, 300, 180 }), style });
        model.addAnnotation({ QUuid::createUuid(), AnnotationKind::arrow({ x, 900 }, { x + 250, 600 }), style });
        model.addAnnotation({ QUuid::createUuid(), AnnotationKind::counter({ x + 40, 1200 }), style });
    }
    model.addAnnotation({ QUuid::createUuid(), AnnotationKind::text({ "Release notes", { 300, 1500, 600, 80 } }), style });
    model.addAnnotation({ QUuid::createUuid(), AnnotationKind::redact({ 1500, 1400, 900, 200 }), style });
}

struct Figures {
    double median;
    double slowest;
};

// Calls run once untimed and then runs times, sorting the timings to read both figures. runs must
// be at least 1, because an empty vector has no middle or last element; main clamps its argument
// for this.
Figures measure(int runs, const std::function<void()>& run)
{
    std::vector<double> times;
    run(); // warm
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    // An even count takes the upper of the two middle values, not their mean: 10 runs give index
    // 5, the sixth fastest.
    return { times[times.size() / 2], times.back() };
}

}

int main(int argc, char** argv)
{
    // Has to come before the QApplication, which loads its platform plugin while it is
    // constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, so such an argument ends up as one run, not the
    // default 10.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    test::TemporaryFolder folder;
    VeskOutputSnapshot::setOutputTemporaryFolderForTesting(folder.path() / "outputs");
    auto defaults = Defaults::inMemory();
    VirtualClock clock;
    // Declared after the folder, defaults and clock, so it is destroyed before them.
    VeskEditorModel model(VeskDocument(test::busyImage({ 3024, 1964 }, 600, { 80, 24 }), 1), *defaults, false, clock);
    annotate(model);
    MemoryPasteboard pasteboard;

    // Filled by the render measurement and then encoded by the PNG and TIFF ones, so render has to
    // be measured first; otherwise they would encode a null image.
    QImage rendered;
    const Figures render = measure(runs, [&] { rendered = VeskRenderer::render(model.document(), 1); });
    const Figures png = measure(runs, [&] { (void)PngCodec::encode(rendered); });
    const Figures tiff = measure(runs, [&] { (void)TiffCodec::encode(rendered); });
    const Figures item = measure(runs, [&] { (void)renderClipboardItem(model.document(), 1); });
    const Figures copy = measure(runs, [&] { model.copyToPasteboard(pasteboard, Qt::AltModifier); });
    std::size_t bytes = 0;
    // Each run builds and destroys its own promise, so both count in the time. bytes keeps the
    // size from the last run for the printed line, where a megabyte is 1e6 bytes.
    const Figures drag = measure(runs, [&] {
        VeskFilePromise promise(model);
        bytes = std::size_t(promise.pngBytes().size());
    });
    std::printf("parts: render median %.1f ms, PNG %.1f ms, TIFF %.1f ms, clipboard item (render, PNG beside TIFF) %.1f ms\n",
        render.median, png.median, tiff.median, item.median);
    std::printf("copy 3024x1964 (render + PNG + TIFF + write): median %.1f ms, slowest %.1f ms (%d runs)\n", copy.median,
        copy.slowest, runs);
    std::printf("drag start 3024x1964 (snapshot PNG written + read): median %.1f ms, slowest %.1f ms, %.1f MB (%d runs)\n",
        drag.median, drag.slowest, double(bytes) / 1e6, runs);
    return 0;
}
