#include "KivoVeskApp/Recording/VeilPlacementMarker.h"

#include <QtGui/QPainter>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// A screen of `points` at `scale` pixels a point, veiled content of many
// colours, and a window at `origin` that drew the marker at `at` in it.
QImage screenWithMarker(QSize points, double scale, std::optional<QPoint> origin, QPoint at)
{
    QImage screen((QSizeF(points) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            screen.setPixel(x, y, qRgb((x * 7) % 140, (y * 5) % 140, ((x + y) * 3) % 140));
    if (origin) {
        QPainter painter(&screen);
        painter.scale(scale, scale);
        VeilPlacementMarker::paint(painter, *origin + at);
    }
    return screen;
}

TEST(VeilPlacementMarker, FindsTheExactPlaceOfTheWindowThatDrewIt)
{
    struct Case {
        const char* name;
        double scale;
        QPoint origin; // where the desktop put the window
        QRect candidates;
    };
    const Case cases[] = {
        { "below a top bar", 1, QPoint(0, 32), QRect(0, 0, 1, 33) },
        { "above a bottom bar", 1, QPoint(0, 0), QRect(0, 0, 1, 33) },
        { "beside a bar on the left", 1, QPoint(48, 0), QRect(0, 0, 49, 1) },
        { "between bars at the top and the bottom", 1, QPoint(0, 27), QRect(0, 0, 1, 61) },
        { "below a top bar, two pixels a point", 2, QPoint(0, 32), QRect(0, 0, 1, 33) },
        { "above a bottom bar, two pixels a point", 2, QPoint(0, 0), QRect(0, 0, 1, 33) },
    };
    const QSize points(320, 200);
    const QPoint at(12, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the part the search names is handed over, as the shared screen's part.
        const QRectF shown(QPointF(at) - QPointF(4, 4), QSizeF(VeilPlacementMarker::size() + c.candidates.size() + QSize(8, 8)));
        const QImage screen = screenWithMarker(points, c.scale, c.origin, at);
        const QImage part = screen.copy(QRectF(shown.topLeft() * c.scale, shown.size() * c.scale).toRect());
        EXPECT_EQ(VeilPlacementMarker::findWindowOrigin(part, shown, at, c.candidates), std::optional<QPoint>(c.origin));
    }
}

TEST(VeilPlacementMarker, FindsNothingWhereTheScreenDoesNotShowIt)
{
    const QSize points(320, 200);
    const QPoint at(12, 9);
    const QRect candidates(0, 0, 1, 33);
    const QRectF whole(QPointF(0, 0), QSizeF(points));
    EXPECT_EQ(VeilPlacementMarker::findWindowOrigin(screenWithMarker(points, 1, std::nullopt, at), whole, at, candidates), std::nullopt);
    // Drawn where no candidate place puts it (the window elsewhere than the room the desktop took).
    EXPECT_EQ(VeilPlacementMarker::findWindowOrigin(screenWithMarker(points, 1, QPoint(0, 80), at), whole, at, candidates), std::nullopt);
    EXPECT_EQ(VeilPlacementMarker::findWindowOrigin(QImage(), whole, at, candidates), std::nullopt);
}

}
