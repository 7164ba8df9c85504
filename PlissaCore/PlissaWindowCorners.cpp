/*
 * Cuts a window to a rounded region while nothing blends translucent windows, and clears that mask
 * while something does. keepRounded attaches an event filter that sets the mask at once and again
 * at each show and resize, asking composites() on every pass. The answer comes from a process-wide
 * override when one is set, else from PlissaSurfaces.
 */
#include "PlissaCore/PlissaWindowCorners.h"

#include "PlissaCore/PlissaSurface.h"

#include <QtCore/QEvent>
#include <QtGui/QPainterPath>
#include <QtWidgets/QWidget>

namespace kivo {

namespace {

std::function<bool()>& windowCornersAnswer()
{
    static std::function<bool()> answer;
    return answer;
}

// Renews the mask of the window it watches whenever it shows or changes size.
class WindowCornersKeeper final : public QObject {
public:
    WindowCornersKeeper(QWidget& window, double radius)
        : QObject(&window)
        , m_window(&window)
        , m_radius(radius)
    {
        window.installEventFilter(this);
        // Set at once, since a window that is already visible may get no further Show event.
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
            apply();
        // False lets the window still handle the event itself.
        return false;
    }

private:
    void apply()
    {
        // Asked on every pass, so a changed answer takes effect at the next show or resize, not
        // sooner.
        if (PlissaWindowCorners::composites())
            m_window->clearMask();
        else
            m_window->setMask(PlissaWindowCorners::roundedRegion(m_window->size(), m_radius));
    }

    QWidget* m_window;
    double m_radius;
};

}

bool PlissaWindowCorners::composites()
{
    if (const auto& answer = windowCornersAnswer())
        return answer();
    return PlissaSurfaces::windowSystemComposites();
}

void PlissaWindowCorners::setCompositesForTesting(std::function<bool()> answer)
{
    windowCornersAnswer() = std::move(answer);
}

void PlissaWindowCorners::keepRounded(QWidget& window, double radius)
{
    // The window is the keeper's parent and deletes it, which is why the pointer is dropped here.
    new WindowCornersKeeper(window, radius);
}

QRegion PlissaWindowCorners::roundedRegion(QSize size, double radius)
{
    if (size.isEmpty())
        return QRegion();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    // Winding fill of the polygon through the pixel centres' grid: a pixel
    // is in when the shape covers its centre.
    return QRegion(shape.toFillPolygon().toPolygon(), Qt::WindingFill);
}

}
