/*
 * Darkens the displays around the area or window to be recorded and puts resize grips on an area.
 * The owner sets the public fields, such as target, displays and windows, and calls update(),
 * which matches the panels to them and then places the grips. A grip drag comes back through
 * resize(), which replaces the target, runs update() again and reports the new area. Geometry is
 * held in AppKit coordinates with y upwards and is flipped to Qt's at the panels. Where the
 * desktop places the windows, places that were read are kept by display and outlive the panels.
 */
#include "KivoVeskApp/Recording/VeskRecordingDimOverlay.h"

#include "KivoVesk/VeskGeometry.h"
#include "KivoVeskApp/Recording/DesktopBarStrips.h"
#include "KivoVeskApp/Recording/DesktopDismissalWatch.h"
#include "KivoVeskApp/Recording/VeskRecordingPanels.h"
#include "KivoVeskApp/Recording/VeskRecordingResizeHandleView.h"
#include "PlissaCore/PlissaSurface.h"

#include <QtGui/QPainter>
#include <QtGui/QWindow>

namespace kivo {

namespace {

// The smallest width and height a resize leaves, unless the display itself is smaller.
constexpr double recordingDimMinimumSide = 64;
// The side of the square grip, centred on its handle point, so it reaches 8 to each side.
constexpr double recordingDimGripSquare = 16;

// Deletion is deferred because a close can start inside an event of the same panel, as when a grip
// drag leads to updateHandles. Hiding takes it off the screen at once. A pointer that is already
// empty is fine.
void recordingDimClose(QPointer<QWidget>& panel)
{
    if (QWidget* widget = panel.data()) {
        widget->hide();
        widget->deleteLater();
    }
    panel = nullptr;
}

}

VeskRecordingDimOverlay::VeskRecordingDimOverlay() = default;

VeskRecordingDimOverlay::~VeskRecordingDimOverlay()
{
    // The panels are held by QPointer, which does not own them, so they have to be closed here.
    closePanels();
}

// onDismissed is read when the dismissal happens, so a handler installed after the panel was made
// is still called.
void VeskRecordingDimOverlay::watchDismissal(QWidget* panel)
{
    DesktopDismissalWatch::watch(panel, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired() && onDismissed)
            onDismissed();
    });
}

// The flip needs the primary display's height, so displays must be filled before any rectangle is
// converted.
QRectF VeskRecordingDimOverlay::qtRect(const QRectF& appKitRect) const
{
    return VeskRecordingPanels::qtRect(appKitRect, VeskRecordingPanels::primaryHeight(displays));
}

// Can be called repeatedly: existing panels are reused and moved, missing ones made, surplus ones
// closed. Without a target nothing changes, and hide() is what removes the panels.
void VeskRecordingDimOverlay::update()
{
    if (!target)
        return;
    // A whole display has nothing outside it to darken and no edges to drag.
    if (target->kind == RecordingTarget::Kind::display)
        return closePanels();
    // Drops panels whose display is no longer listed or whose widget is already gone. The
    // placement watch goes first, since it refers to the panel's window.
    for (auto it = m_dimPanels.begin(); it != m_dimPanels.end();) {
        const bool listed = std::any_of(displays.begin(), displays.end(), [&](const DisplayCapture& d) { return d.id == it->first; });
        if (listed && it->second) {
            ++it;
            continue;
        }
        m_watches.erase(it->first);
        recordingDimClose(it->second);
        it = m_dimPanels.erase(it);
    }
    const bool composited = PlissaSurfaces::windowSystemComposites();
    for (const DisplayCapture& display : displays) {
        const QRectF D = display.space.appKitFrame;
        QPointer<QWidget>& panel = m_dimPanels[display.id];
        VeskRecordingDimView* view = panel ? panel->findChild<VeskRecordingDimView*>() : nullptr;
        if (!view) {
            recordingDimClose(panel);
            panel = VeskRecordingPanels::makePassivePanel(true);
            panel->setWindowTitle(QStringLiteral("Kivo Vesk Recording Dim"));
            watchDismissal(panel);
            view = new VeskRecordingDimView(panel);
        }
        const QRectF panelRect = qtRect(D);
        if (placedByDesktop) {
            // The desktop sizes the maximised window; the view is the whole display.
            if (!panel->isVisible())
                panel->setGeometry(panelRect.toAlignedRect());
            view->setGeometry(0, 0, int(panelRect.width()), int(panelRect.height()));
            view->followDesktopPlacement(view->size());
            // A kept place fills in when the view has none yet, so it does not overwrite one the
            // view has read itself.
            if (const auto read = m_readPlaces.find(display.id); read != m_readPlaces.end() && !view->readPlace())
                view->takePlace(read->second);
            view->onKey = onKey;
        } else {
            panel->setGeometry(panelRect.toAlignedRect());
            view->setGeometry(0, 0, panel->width(), panel->height());
        }
        // Stays empty when the target window is not in the list, and the view then gets no
        // selection rectangle.
        std::optional<QRectF> selection;
        if (target->kind == RecordingTarget::Kind::area) {
            selection = target->appKitRect;
        } else {
            for (const CapturableWindow& window : windows)
                if (window.id == target->id) {
                    selection = display.space.appKitRect(window.frame);
                    break;
                }
        }
        // Goes from AppKit to Qt's global coordinates, then to the panel's own. On a panel
        // starting at x 1440, a global x of 1500 becomes 60.
        const auto toView = [&](const QRectF& appKit) { return qtRect(appKit).translated(-panelRect.topLeft()); };
        std::vector<QRectF> masks;
        for (const QRectF& rect : recordingDimMaskRects(D, selection))
            masks.push_back(toView(rect));
        std::optional<VeskRecordingOverlayLayout::SizeBadge> localBadge;
        // An area target carries the ID of its display, so the size badge appears on that
        // display's panel alone.
        if (sizeBadge && target->kind == RecordingTarget::Kind::area && target->id == display.id)
            localBadge = VeskRecordingOverlayLayout::SizeBadge { sizeBadge->text, toView(sizeBadge->frame) };
        view->setContent(std::move(masks), selection ? std::optional<QRectF>(toView(*selection)) : std::nullopt, localBadge,
            display.image, composited);
        if (!uncovered.isEmpty())
            panel->setMask(panel->mask().subtracted(uncovered.translated(-panel->pos())));
        // A visible panel keeps the placement watch it got when it was first shown.
        if (panel->isVisible())
            continue;
        if (!placedByDesktop) {
            panel->show();
            continue;
        }
        // The panel is shown first because windowHandle() can be null until the native window
        // exists.
        panel->showMaximized();
        if (QWindow* window = panel->windowHandle())
            m_watches[display.id] = std::make_unique<VeilPlacementWatch>(*window, panelRect.size().toSize(),
                [view = QPointer<VeskRecordingDimView>(view)](QPoint origin) {
                    // The view can be deleted before the desktop reports a place, so it is held
                    // weakly.
                    if (view)
                        view->placeAt(origin);
                });
    }
    updateHandles();
}

// Hands a mark to the dim view of the display that holds the centre of its frame. Returns false
// when no display holds the centre or that display has no view, so the caller knows the mark was
// not taken.
bool VeskRecordingDimOverlay::carry(QWidget* mark, const QRectF& appKitFrame)
{
    for (const DisplayCapture& display : displays) {
        if (!display.space.appKitFrame.contains(appKitFrame.center()))
            continue;
        const auto it = m_dimPanels.find(display.id);
        auto* view = it != m_dimPanels.end() && it->second ? it->second->findChild<VeskRecordingDimView*>() : nullptr;
        if (!view)
            return false;
        const QRectF panelRect = qtRect(display.space.appKitFrame);
        view->carry(mark, qtRect(appKitFrame).translated(-panelRect.topLeft()).toAlignedRect());
        return true;
    }
    return false;
}

// Null for a window target as well as for an area whose display has left the list. Callers use
// this to do nothing in both cases.
const DisplayCapture* VeskRecordingDimOverlay::areaDisplay() const
{
    if (!target || target->kind != RecordingTarget::Kind::area)
        return nullptr;
    for (const DisplayCapture& display : displays)
        if (display.id == target->id)
            return &display;
    return nullptr;
}

// Grips exist for an area when resizing is allowed, and otherwise all are closed. As with the dim
// panels, existing ones are moved rather than rebuilt, which keeps a grip alive during its own
// drag.
void VeskRecordingDimOverlay::updateHandles()
{
    const DisplayCapture* display = allowsResize ? areaDisplay() : nullptr;
    if (!display) {
        for (auto& [handle, panel] : m_handlePanels)
            recordingDimClose(panel);
        m_handlePanels.clear();
        return;
    }
    const QRectF D = display->space.appKitFrame;
    const bool composited = PlissaSurfaces::windowSystemComposites();
    const auto points = VeskGeometry::handlePoints(VeskRect::fromQRectF(target->appKitRect));
    std::weak_ptr<bool> alive = m_alive;
    for (ResizeHandle handle : allResizeHandles) {
        const QPointF point(points.at(handle).x, points.at(handle).y);
        const double half = recordingDimGripSquare / 2;
        // A grip is cut at the display's edge so it does not reach onto a neighbour. For a handle
        // at x 0 on a display starting there, the span from -8 to 8 becomes 0 to 8.
        const QRectF square = QRectF(point.x() - half, point.y() - half, recordingDimGripSquare, recordingDimGripSquare).intersected(D);
        QPointer<QWidget>& panel = m_handlePanels[handle];
        // A handle point too far outside the display leaves nothing to show. The closed entry
        // stays in the map as null until the loop at the end removes it.
        if (square.isEmpty()) {
            recordingDimClose(panel);
            continue;
        }
        auto* view = panel ? panel->findChild<VeskRecordingResizeHandleView*>() : nullptr;
        if (!view) {
            recordingDimClose(panel);
            panel = VeskRecordingPanels::makePassivePanel(false);
            panel->setWindowTitle(QStringLiteral("Kivo Vesk Recording Handle"));
            watchDismissal(panel);
            view = new VeskRecordingResizeHandleView(handle, panel);
            // Answers the area a drag starts from, or none when the target has meanwhile become
            // something else.
            view->onBegin = [this, alive]() -> std::optional<QRectF> {
                if (alive.expired() || !target || target->kind != RecordingTarget::Kind::area)
                    return std::nullopt;
                return target->appKitRect;
            };
            view->onDrag = [this, alive, handle](const QRectF& initial, QPointF to) {
                if (!alive.expired())
                    resize(handle, initial, to);
            };
        }
        const double primary = VeskRecordingPanels::primaryHeight(displays);
        // Set again on each update, also for existing grips, because the primary height can change
        // with the displays. With a height of 900, a global y of 200 becomes 700.
        view->toAreaSpace = [primary](QPointF global) { return QPointF(global.x(), primary - global.y()); };
        const QRect geometry = qtRect(square).toAlignedRect();
        panel->setGeometry(geometry);
        view->setGeometry(0, 0, geometry.width(), geometry.height());
        // Passed separately because a grip cut at an edge, or rounded outwards to whole pixels, no
        // longer has its handle point at the centre.
        view->setHandlePoint(qtRect(QRectF(point, QSizeF(0, 0))).topLeft() - QPointF(geometry.topLeft()));
        if (!composited) {
            // No compositor blends the panel: it shows the still of the display
            // under it, veiled where the veil is, with the grip on top.
            QImage backdrop = display->image.copy(display->space.pixelRect(square).toAlignedRect())
                                  .scaled(geometry.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            QPainter painter(&backdrop);
            // The part of the area under this grip is left out of the veil, so the grip's picture
            // continues both the dark and the clear side around it.
            const QRectF inside = qtRect(target->appKitRect.intersected(D)).translated(-QPointF(geometry.topLeft()));
            QRegion veil(backdrop.rect());
            veil -= QRegion(inside.toAlignedRect());
            painter.setClipRegion(veil);
            painter.fillRect(backdrop.rect(), QColor(0, 0, 0, 115));
            // The painter has to let go of the image before it is moved into the view.
            painter.end();
            view->setBackdrop(std::move(backdrop));
        } else {
            // Clears a still from an earlier update, which would hide the live screen under the
            // grip.
            view->setBackdrop({});
        }
        if (!panel->isVisible())
            panel->show();
    }
    for (auto it = m_handlePanels.begin(); it != m_handlePanels.end();)
        it = it->second ? std::next(it) : m_handlePanels.erase(it);
}

// Moves the dragged edges to the point, keeps the opposite ones fixed and holds the result inside
// D. With D 1440 wide and R from x 100 to 400, dragging the right edge to 120 gives max(100 + 64,
// 120) = 164, so the width stops at 64.
QRectF VeskRecordingDimOverlay::resizedArea(ResizeHandle handle, const QRectF& D, const QRectF& R, QPointF p)
{
    // On a display narrower or lower than the minimum, the display's own side is the limit, so the
    // clamps below cannot push an edge outside it.
    const double mw = std::min(D.width(), recordingDimMinimumSide);
    const double mh = std::min(D.height(), recordingDimMinimumSide);
    // The starting area is first brought to a valid size and moved into D. With D from 0 to 1440,
    // a width of 300 at x 1400 moves to x 1140. The edge limits below rely on this.
    const double w = std::min(D.width(), std::max(R.width(), mw));
    const double h = std::min(D.height(), std::max(R.height(), mh));
    double x = std::min(D.right() - w, std::max(D.left(), R.left()));
    double y = std::min(D.bottom() - h, std::max(D.top(), R.top()));
    double rx = x + w;
    double ry = y + h;
    // Horizontal and vertical edges are handled apart, so a corner matches in both switches and a
    // side in one. The top and bottom handles leave x and the width alone here.
    switch (handle) {
    case ResizeHandle::topRight:
    case ResizeHandle::right:
    case ResizeHandle::bottomRight:
        rx = std::max(x + mw, std::min(D.right(), p.x()));
        break;
    case ResizeHandle::topLeft:
    case ResizeHandle::left:
    case ResizeHandle::bottomLeft:
        x = std::min(rx - mw, std::max(D.left(), p.x()));
        break;
    default:
        break;
    }
    // Handles named bottom sit on the larger y, those named top on the smaller.
    switch (handle) {
    case ResizeHandle::bottomRight:
    case ResizeHandle::bottom:
    case ResizeHandle::bottomLeft:
        ry = std::max(y + mh, std::min(D.bottom(), p.y()));
        break;
    case ResizeHandle::topLeft:
    case ResizeHandle::top:
    case ResizeHandle::topRight:
        y = std::min(ry - mh, std::max(D.top(), p.y()));
        break;
    default:
        break;
    }
    return QRectF(x, y, rx - x, ry - y);
}

// Works from the area at the start of the drag, so a pointer that overshoots a limit and returns
// finds the edge where it expects it.
void VeskRecordingDimOverlay::resize(ResizeHandle handle, const QRectF& initial, QPointF point)
{
    const DisplayCapture* display = allowsResize ? areaDisplay() : nullptr;
    if (!display)
        return;
    const QRectF area = resizedArea(handle, display->space.appKitFrame, initial, point);
    // The display ID is kept, so an area stays on its display however far the pointer goes.
    target = RecordingTarget::area(target->id, area);
    // The panels follow before onResize runs, so the handler finds veil and grips already at the
    // new area.
    update();
    if (onResize)
        onResize(area);
}

// Empties the overlay for a later use. The places read from the desktop stay, since closePanels
// saves them and nothing here clears them.
void VeskRecordingDimOverlay::hide()
{
    closePanels();
    target.reset();
    displays.clear();
    windows.clear();
    onResize = nullptr;
}

// Starts a search for the veil's place in the given pictures. An earlier probe ends first, even
// when no new one can start because the desktop does not place the windows or no area panel
// exists.
void VeskRecordingDimOverlay::locateOnSharedScreen(VeilPlacementProbe::Pictures pictures)
{
    m_probe.reset();
    const DisplayCapture* display = areaDisplay();
    if (!placedByDesktop || !display)
        return;
    const auto it = m_dimPanels.find(display->id);
    if (auto* view = it != m_dimPanels.end() && it->second ? it->second->findChild<VeskRecordingDimView*>() : nullptr)
        m_probe = std::make_unique<VeilPlacementProbe>(*view, std::move(pictures));
}

// Stores the work area as the room it leaves free and its origin. A display of 1920 x 1080 with a
// work area of 1920 x 1048 at (0, 32) gives room 0 x 32 and origin (0, 32).
void VeskRecordingDimOverlay::keepWorkArea(std::uint32_t display, QSize displaySize, const QRect& workArea)
{
    m_readPlaces[display] = { displaySize - workArea.size(), workArea.topLeft() };
}

// Gives the desktop bar strips that touch the recorded area, each with its picture from the
// display's still. The result is empty when the desktop does not place the windows, there is no
// area, or no place is known.
std::vector<DesktopBarReturnWait::Strip> VeskRecordingDimOverlay::desktopBarStrips() const
{
    std::vector<DesktopBarReturnWait::Strip> strips;
    const DisplayCapture* display = placedByDesktop ? areaDisplay() : nullptr;
    if (!display)
        return strips;
    // The current view's own reading comes first, and the kept one serves when the view or its
    // reading is missing.
    std::optional<VeskRecordingDimView::ReadPlace> place;
    if (const auto panel = m_dimPanels.find(display->id); panel != m_dimPanels.end() && panel->second)
        if (const auto* view = panel->second->findChild<VeskRecordingDimView*>())
            place = view->readPlace();
    if (const auto read = m_readPlaces.find(display->id); !place && read != m_readPlaces.end())
        place = read->second;
    if (!place)
        return strips;
    const QRectF D = display->space.appKitFrame;
    const QSize size = D.size().toSize();
    // A bar outside the area is in no picture of the movie: not waited for.
    const QRectF area = target->appKitRect;
    // The area as fractions of the display, with y counted from the top. On a 1000 x 800 display
    // at the origin, an area of 500 x 400 at (100, 200) becomes x 0.1, y (800 - 200 - 400) / 800 =
    // 0.25, width 0.5 and height 0.5.
    const QRectF areaPart((area.x() - D.x()) / D.width(), (D.y() + D.height() - area.y() - area.height()) / D.height(),
        area.width() / D.width(), area.height() / D.height());
    // Subtracting the room from the display size gives back the work area that keepWorkArea took
    // apart.
    for (const QRectF& part : DesktopBarStrips::of(size, QRect(place->origin, size - place->room)))
        if (part.intersects(areaPart))
            strips.push_back({ part, DesktopBarStrips::partOf(display->image, part) });
    return strips;
}

void VeskRecordingDimOverlay::stopLocating()
{
    m_probe.reset();
}

// The probe and the watches refer to the views and windows, so they end before the panels close.
void VeskRecordingDimOverlay::closePanels()
{
    m_probe.reset();
    m_watches.clear();
    for (auto& [id, panel] : m_dimPanels) {
        // A place is saved before its view goes, so the next panel on that display can start from
        // it.
        const auto* view = panel ? panel->findChild<VeskRecordingDimView*>() : nullptr;
        if (view && view->readPlace())
            m_readPlaces[id] = *view->readPlace();
        recordingDimClose(panel);
    }
    m_dimPanels.clear();
    for (auto& [handle, panel] : m_handlePanels)
        recordingDimClose(panel);
    m_handlePanels.clear();
}

// Follows the order of displays, not of the map, and leaves out displays without a living panel.
// The pointers are not owned by the caller and end with the next close.
std::vector<QWidget*> VeskRecordingDimOverlay::dimPanels() const
{
    std::vector<QWidget*> panels;
    for (const DisplayCapture& display : displays)
        if (auto it = m_dimPanels.find(display.id); it != m_dimPanels.end() && it->second)
            panels.push_back(it->second);
    return panels;
}

// Grips whose widget is gone are left out, so the pointers in the result are not null.
std::map<ResizeHandle, QWidget*> VeskRecordingDimOverlay::handlePanels() const
{
    std::map<ResizeHandle, QWidget*> panels;
    for (const auto& [handle, panel] : m_handlePanels)
        if (panel)
            panels[handle] = panel;
    return panels;
}

}
