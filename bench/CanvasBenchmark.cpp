// Canvas repaint benchmark: a 3024 x 1964 capture with 200 annotations of every
// kind, drawn by the canvas in full (background, checkerboard, document, border
// and chrome) into a window-sized backing image, at zoom 1 and 0.5, with no
// selection and with ten objects selected. Three kinds of repaint:
//   straight  the document rendered into every frame (its picture kept off);
//   changed   the document changes (one annotation moves) before every frame,
//             so each frame makes the cached picture again;
//   chrome    only the chrome changes (the selection), so each frame copies
//             the cached picture and draws the chrome over it.
// The first frame is reported apart (it fills the redaction and text caches and
// the picture); the rest as median and 95th percentile.
// On a display (scripts/test-session build/bench/CanvasBenchmark) it also shows
// the canvas in a real window and times a change to the moment the X server has
// the repainted pixels, the way a user meets it: the canvas's own partial
// redraw, the backing store's flush and the server's copy.
//
//   CanvasBenchmark [frames]

#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskDrawContext.h"
#include "KivoVesk/VeskRenderer.h"
#include "KivoVeskApp/Canvas/VeskCanvasView.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "Platform/Defaults.h"
#include "Platform/VirtualClock.h"
#include "bench/DisplayPaint.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>

#include <algorithm>
#include <cmath>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using namespace kivo;

constexpr int captureWidth = 3024;
constexpr int captureHeight = 1964;

QImage captureLikeImage()
{
    QImage image(captureWidth, captureHeight, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&image);
    QLinearGradient wallpaper(0, 0, captureWidth, captureHeight);
    wallpaper.setColorAt(0, QColor(40, 70, 120));
    wallpaper.setColorAt(1, QColor(200, 120, 90));
    painter.fillRect(image.rect(), wallpaper);
    for (int i = 0; i < 12; ++i) {
        const QRect panel(100 + i * 230, 120 + (i % 4) * 380, 600, 420);
        painter.fillRect(panel, QColor(245, 245, 248));
        painter.setPen(QColor(30, 30, 40));
        for (int line = 0; line < 14; ++line)
            painter.drawText(panel.adjusted(20, 20 + line * 26, -20, 0), "The quick brown fox jumps over the lazy dog");
    }
    return image;
}

std::vector<Annotation> busyAnnotations(int count)
{
    std::vector<Annotation> annotations;
    const VeskStyle style(VeskColor::defaultAnnotationColor, 4, 24, true, 12);
    for (int i = 0; i < count; ++i) {
        const double x = 60 + (i * 137) % (captureWidth - 400);
        const double y = 60 + (i * 89) % (captureHeight - 300);
        AnnotationKind kind = AnnotationKind::counter({ x, y });
        switch (i % 8) {
        case 0:
            kind = AnnotationKind::arrow({ x, y }, { x + 180, y + 90 });
            break;
        case 1:
            kind = AnnotationKind::line({ x, y }, { x + 200, y - 40 });
            break;
        case 2:
            kind = AnnotationKind::shape(ShapeVariant(i % 3 == 0 ? ShapeVariant::ellipse : ShapeVariant::rect),
                VeskRect(x, y, 220, 120));
            break;
        case 3:
            kind = AnnotationKind::text(TextContent { QString("Note %1: check this value").arg(i), VeskRect(x, y, 260, 40) });
            break;
        case 4:
            kind = AnnotationKind::emoji(QString::fromUtf8("\xF0\x9F\x91\x8D"), VeskRect(x, y, 48, 48));
            break;
        case 5:
            kind = AnnotationKind::counter({ x, y });
            break;
        case 6: {
            std::vector<VeskPoint> points;
            for (int k = 0; k < 40; ++k)
                points.push_back({ x + k * 5, y + 20 * std::sin(k / 4.0) });
            kind = AnnotationKind::pen(points);
            break;
        }
        case 7:
            kind = AnnotationKind::redact(VeskRect(x, y, 160, 40));
            break;
        }
        annotations.push_back({ QUuid::createUuid(), kind, style });
    }
    return annotations;
}

struct Figures {
    double first = 0;
    double median = 0;
    double p95 = 0;
};

Figures measure(VeskCanvasView& canvas, QSize window, int frames, const std::function<void(int)>& before)
{
    QImage backing(window, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    Figures figures;
    for (int i = 0; i <= frames; ++i) {
        before(i);
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&backing);
        canvas.drawCanvas(painter, QRectF(backing.rect()));
        painter.end();
        const double ms = timer.nsecsElapsed() / 1e6;
        if (i == 0)
            figures.first = ms;
        else
            times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    figures.median = times[times.size() / 2];
    figures.p95 = times[std::min(times.size() - 1, size_t(times.size() * 0.95))];
    return figures;
}

// A change, then the event loop until the canvas has painted and the server
// has the pixels.
Figures measureOnDisplay(VeskCanvasView& canvas, int frames, const std::function<void(int)>& change)
{
    bench::PaintProbe probe;
    canvas.installEventFilter(&probe);
    std::vector<double> times;
    Figures figures;
    for (int i = 0; i <= frames; ++i) {
        probe.painted = false;
        QElapsedTimer timer;
        timer.start();
        change(i);
        while (!probe.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        bench::serverRoundTrip();
        const double ms = timer.nsecsElapsed() / 1e6;
        if (i == 0)
            figures.first = ms;
        else
            times.push_back(ms);
    }
    canvas.removeEventFilter(&probe);
    std::sort(times.begin(), times.end());
    figures.median = times[times.size() / 2];
    figures.p95 = times[std::min(times.size() - 1, size_t(times.size() * 0.95))];
    return figures;
}

}

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;

    VeskDocument document(captureLikeImage(), 1);
    document.annotations = busyAnnotations(200);
    auto defaults = Defaults::inMemory();
    VirtualClock clock;
    VeskEditorModel model(document, *defaults, true, clock);
    VeskCanvasView canvas(model);
    canvas.setClock(clock);

    std::printf("Canvas repaint, %d x %d capture, 200 annotations, %d frames each (ms)\n", captureWidth,
        captureHeight, frames);
    std::printf("%-6s %-10s %-10s %-12s %8s %8s %8s\n", "zoom", "repaint", "selection", "window", "first", "median",
        "p95");
    const QUuid moved = model.document().annotations[1].id;
    for (double zoom : { 1.0, 0.5 }) {
        canvas.setZoom(zoom, false);
        const QSize window = canvas.size();
        for (const char* kind : { "straight", "changed", "chrome" }) {
            const std::string repaint(kind);
            canvas.setDocumentPictureEnabled(repaint != "straight");
            for (int selected : { 0, 10 }) {
                std::set<QUuid> selection;
                for (int i = 0; i < selected; ++i)
                    selection.insert(model.document().annotations[size_t(i * 17)].id);
                model.setSelection(selection);
                const Figures f = measure(canvas, window, frames, [&](int frame) {
                    if (repaint == "changed") {
                        // One line moves by a point, back and forth.
                        model.mutateDocument([&](VeskDocument& changed) {
                            for (Annotation& a : changed.annotations) {
                                if (a.id != moved)
                                    continue;
                                auto line = *a.kind.as<AnnotationKind::Line>();
                                const double step = frame % 2 ? 1 : -1;
                                a.kind = AnnotationKind::line({ line.from.x + step, line.from.y },
                                    { line.to.x + step, line.to.y });
                            }
                        });
                        model.setSelection(selection);
                    } else if (repaint == "chrome" && frame > 0) {
                        // The selection loses and regains one object.
                        std::set<QUuid> chrome = selection;
                        if (frame % 2)
                            chrome.insert(moved);
                        model.setSelection(chrome);
                    }
                });
                std::printf("%-6.2f %-10s %-10d %5dx%-6d %8.2f %8.2f %8.2f\n", zoom, kind, selected, window.width(),
                    window.height(), f.first, f.median, f.p95);
            }
        }
    }
    canvas.setDocumentPictureEnabled(true);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        std::printf("On the display: a change to the pixels at the X server (ms)\n");
        std::printf("%-6s %-10s %-12s %8s %8s %8s\n", "zoom", "repaint", "window", "first", "median", "p95");
        model.setSelection({});
        // As in the editor: the canvas scrolls inside a window smaller than it.
        QScrollArea scroller;
        scroller.setWidget(&canvas);
        scroller.resize(1600, 1000);
        scroller.show();
        for (int i = 0; i < 50 && !canvas.isVisible(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (double zoom : { 1.0, 0.5 }) {
            canvas.setZoom(zoom, false);
            const Figures f = measureOnDisplay(canvas, frames, [&](int frame) {
                model.mutateDocument([&](VeskDocument& changed) {
                    for (Annotation& a : changed.annotations) {
                        if (a.id != moved)
                            continue;
                        auto line = *a.kind.as<AnnotationKind::Line>();
                        const double step = frame % 2 ? 1 : -1;
                        a.kind = AnnotationKind::line({ line.from.x + step, line.from.y }, { line.to.x + step, line.to.y });
                    }
                });
            });
            std::printf("%-6.2f %-10s %5dx%-6d %8.2f %8.2f %8.2f\n", zoom, "changed", scroller.width(), scroller.height(),
                f.first, f.median, f.p95);
        }
        scroller.hide();
        scroller.takeWidget(); // the canvas is this function's, not the scroller's
    }
    // The document alone, as the renderer draws it into the same backing, for
    // how much of a repaint is the document and how much the canvas around it.
    std::printf("%-6s %-10s %-12s %8s %8s %8s\n", "zoom", "renderer", "window", "first", "median", "p95");
    for (double zoom : { 1.0, 0.5 }) {
        const QSize window(int(captureWidth * zoom), int(captureHeight * zoom));
        QImage backing(window, QImage::Format_ARGB32_Premultiplied);
        std::vector<double> times;
        for (int i = 0; i <= frames; ++i) {
            QElapsedTimer timer;
            timer.start();
            QPainter painter(&backing);
            VeskDrawContext context(painter, VeskDrawContext::BaseSpace::yDown);
            context.scale(zoom, zoom);
            VeskRenderer::draw(document, context, true);
            painter.end();
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
        const double first = times.front();
        times.erase(times.begin());
        std::sort(times.begin(), times.end());
        std::printf("%-6.2f %-10s %5dx%-6d %8.2f %8.2f %8.2f\n", zoom, "only", window.width(), window.height(), first,
            times[times.size() / 2], times[std::min(times.size() - 1, size_t(times.size() * 0.95))]);
    }
    return 0;
}
