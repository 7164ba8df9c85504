#include "KivoVeskApp/Recording/VeilPlacementMarker.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kivo {

namespace {

// Square cells in colours a desktop's own veiled content seldom has side by side.
constexpr int cell = 4;
constexpr QRgb colours[] = { qRgb(255, 0, 255), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 0) };
constexpr int cells = int(std::size(colours));

bool nearColour(QRgb seen, QRgb wanted)
{
    return std::max({ std::abs(qRed(seen) - qRed(wanted)), std::abs(qGreen(seen) - qGreen(wanted)), std::abs(qBlue(seen) - qBlue(wanted)) })
        <= 40;
}

// Whether the picture shows every cell's centre as the strip drawn with its
// top-left corner at `corner` (points of the screen) would.
bool showsStrip(const QImage& picture, const QRectF& shown, QPointF scale, QPoint corner)
{
    for (int i = 0; i < cells; ++i) {
        const QPointF centre = QPointF(corner) + QPointF(i * cell + cell / 2.0, cell / 2.0) - shown.topLeft();
        const int x = int(std::floor(centre.x() * scale.x()));
        const int y = int(std::floor(centre.y() * scale.y()));
        if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height() || !nearColour(picture.pixel(x, y), colours[i]))
            return false;
    }
    return true;
}

}

QSize VeilPlacementMarker::size()
{
    return QSize(cell * cells, cell);
}

void VeilPlacementMarker::paint(QPainter& painter, QPoint at)
{
    for (int i = 0; i < cells; ++i)
        painter.fillRect(QRect(at + QPoint(i * cell, 0), QSize(cell, cell)), QColor::fromRgb(colours[i]));
}

std::optional<QPoint> VeilPlacementMarker::findWindowOrigin(const QImage& picture, const QRectF& shown, QPoint at, const QRect& candidates)
{
    if (picture.isNull() || shown.isEmpty() || candidates.isEmpty())
        return std::nullopt;
    const QPointF scale(picture.width() / shown.width(), picture.height() / shown.height());
    // A cell's centre still lies in the cell when the strip is half a cell
    // off: the first place (top-most, then left-most) that shows the strip
    // is half a cell up and to the left of the strip's own. So the search
    // starts that far before the first candidate.
    constexpr int half = cell / 2;
    for (int y = candidates.top() - half; y <= candidates.bottom(); ++y)
        for (int x = candidates.left() - half; x <= candidates.right(); ++x)
            if (showsStrip(picture, shown, scale, QPoint(x, y) + at))
                return QPoint(x + half, y + half);
    return std::nullopt;
}

}
