// Canvas hover benchmark: the interaction router's hit test and hover update
// for every pointer move over a capture-sized document carrying 1,000
// annotations of every kind (a handful selected), under the select tool, a
// creation tool and the text tool, at zoom 1 and 0.5.
//
//   CanvasHitBenchmark [moves]
//
// Each configuration replays the same pointer path (default 4,000 moves: a
// sweep across the whole document, so most moves land on empty canvas and
// scan every annotation) and prints, for one hover update, the mean of the
// thread's CPU time (what the update costs, whatever else the machine runs)
// and the median, 99th percentile and worst wall time (which a busy machine
// stretches by whole scheduler slices). The goal is under 1 ms per hover.

#include "KivoVesk/VeskDocument.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/Canvas/VeskInteractionRouter.h"
#include "Platform/Defaults.h"
#include "Platform/VirtualClock.h"

#include <QtCore/QRandomGenerator>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>
#include <vector>

namespace {

using namespace kivo;

constexpr int captureWidth = 3024;
constexpr int captureHeight = 1964;
constexpr int annotationCount = 1000;

VeskStyle styleOf(double lineWidth, double fontSize)
{
    return VeskStyle(VeskColor::defaultAnnotationColor, lineWidth, fontSize, true, 12);
}

// A busy markup: every kind in turn, scattered over the capture.
std::vector<Annotation> scatteredAnnotations()
{
    QRandomGenerator random(7);
    auto coordinate = [&](int limit) { return double(random.bounded(limit)); };
    std::vector<Annotation> annotations;
    annotations.reserve(annotationCount);
    for (int i = 0; i < annotationCount; ++i) {
        const VeskPoint at { coordinate(captureWidth - 300), coordinate(captureHeight - 200) };
        const VeskRect box(at.x, at.y, 40 + coordinate(220), 30 + coordinate(140));
        AnnotationKind kind = AnnotationKind::counter(at);
        switch (i % 10) {
        case 0:
            kind = AnnotationKind::arrow(at, { at.x + 30 + coordinate(250), at.y + coordinate(160) });
            break;
        case 1:
            kind = AnnotationKind::line(at, { at.x + coordinate(250), at.y + 30 + coordinate(160) });
            break;
        case 2:
            kind = AnnotationKind::shape(ShapeVariant::rect, box);
            break;
        case 3:
            kind = AnnotationKind::shape(ShapeVariant::filledRect, box);
            break;
        case 4:
            kind = AnnotationKind::shape(ShapeVariant::ellipse, box);
            break;
        case 5:
            kind = AnnotationKind::text({ QStringLiteral("Look here %1").arg(i), box });
            break;
        case 6:
            kind = AnnotationKind::emoji(QStringLiteral("🙂"), VeskRect(at.x, at.y, 40, 40));
            break;
        case 7:
            kind = AnnotationKind::counter(at);
            break;
        case 8: {
            std::vector<VeskPoint> points;
            for (int p = 0; p < 60; ++p)
                points.push_back({ at.x + p * 4, at.y + 30 * std::sin(p / 6.0) });
            kind = AnnotationKind::pen(std::move(points));
            break;
        }
        case 9:
            kind = AnnotationKind::redact(box);
            break;
        }
        annotations.push_back({ QUuid::createUuid(), std::move(kind), styleOf(2 + i % 8, 18 + i % 24) });
    }
    return annotations;
}

// A zig-zag sweep over the whole capture, the way a pointer crosses it.
std::vector<VeskPoint> pointerPath(int moves)
{
    std::vector<VeskPoint> path;
    path.reserve(moves);
    const int rows = 20;
    const int perRow = std::max(moves / rows, 1);
    for (int i = 0; i < moves; ++i) {
        const int row = i / perRow;
        const double t = double(i % perRow) / perRow;
        const double x = (row % 2 ? 1 - t : t) * captureWidth;
        path.push_back({ x, (row + 0.5) * captureHeight / rows });
    }
    return path;
}

double threadMicros()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

struct Figures {
    double cpuMean;
    double median;
    double p99;
    double worst;
};

Figures measure(VeskInteractionRouter& router, const std::vector<VeskPoint>& path, Qt::KeyboardModifiers modifiers)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> micros;
    micros.reserve(path.size());
    int changes = 0;
    router.onVisualChange = [&] { ++changes; };
    double cpu = 0;
    for (VeskPoint p : path) {
        const double cpuStart = threadMicros();
        const auto start = Clock::now();
        router.mouseMoved(p, modifiers);
        const auto end = Clock::now();
        cpu += threadMicros() - cpuStart;
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    router.mouseExited();
    std::vector<double> sorted = micros;
    std::sort(sorted.begin(), sorted.end());
    return { cpu / micros.size(), sorted[sorted.size() / 2], sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)],
        sorted.back() };
}

}

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const int moves = argc > 1 ? std::max(std::atoi(argv[1]), 100) : 4000;

    QImage capture(captureWidth, captureHeight, QImage::Format_RGBA8888_Premultiplied);
    capture.fill(Qt::white);
    VeskDocument document(capture, 1);
    document.annotations = scatteredAnnotations();

    auto defaults = Defaults::inMemory();
    VirtualClock clock;
    VeskEditorModel model(document, *defaults, true, clock);
    std::set<QUuid> selection;
    for (int i = 0; i < 5; ++i)
        selection.insert(model.document().annotations[std::size_t(i * 197)].id);
    model.setSelection(selection);
    VeskInteractionRouter router(model);
    const auto path = pointerPath(moves);

    std::printf("Hover over %d annotations (%d selected), %d pointer moves per row, times per move in microseconds\n",
        annotationCount, int(selection.size()), moves);
    std::printf("%-28s %6s %9s %12s %9s %9s\n", "tool", "zoom", "CPU mean", "wall median", "p99", "worst");
    struct Config {
        const char* name;
        VeskToolKind tool;
        Qt::KeyboardModifiers modifiers;
    };
    const Config configs[] = {
        { "select", VeskToolKind::select, {} },
        { "arrow", VeskToolKind::arrow, {} },
        { "arrow + Shift (any kind)", VeskToolKind::arrow, Qt::ShiftModifier },
        { "text", VeskToolKind::text, {} },
    };
    for (double zoom : { 1.0, 0.5 }) {
        model.setZoom(zoom);
        for (const auto& config : configs) {
            model.setActiveTool(config.tool);
            measure(router, path, config.modifiers); // warm-up
            const Figures f = measure(router, path, config.modifiers);
            std::printf("%-28s %6.2f %9.1f %12.1f %9.1f %9.1f\n", config.name, zoom, f.cpuMean, f.median, f.p99, f.worst);
        }
    }
    return 0;
}
