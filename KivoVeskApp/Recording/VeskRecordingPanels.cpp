#include "KivoVeskApp/Recording/VeskRecordingPanels.h"

#include "KivoVeskApp/CaptureFlow/OwnWindowConcealment.h"
#include "KivoVeskApp/Recording/VeilPlacementMarker.h"

#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaSurface.h"
#include "Platform/DesktopSession.h"
#include "Platform/Localization.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QRegion>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kivo {

namespace {

// Keeps a key panel out of the panel's task list and the pager on X11. The
// window manager reads _NET_WM_STATE as the window maps and drops it when the
// window is withdrawn, so it is written before every showing: the show event
// comes before the map, and Qt adds its own states to those it finds there.
class RecordingPanelTaskbarState : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            writeState(static_cast<QWidget&>(*watched));
        return false;
    }

private:
    static void writeState(QWidget& panel)
    {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return;
        const char* names[] = { "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER" };
        xcb_intern_atom_cookie_t cookies[3];
        for (int i = 0; i < 3; ++i)
            cookies[i] = xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(names[i])), names[i]);
        xcb_atom_t atoms[3] = {};
        for (int i = 0; i < 3; ++i) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
            atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(reply);
        }
        if (atoms[0] == XCB_ATOM_NONE)
            return;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(panel.winId()), atoms[0], XCB_ATOM_ATOM, 32, 2, atoms + 1);
        xcb_flush(connection);
    }
};

}

QWidget* VeskRecordingPanels::makeKeyPanel()
{
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    OwnWindowConcealment::leaveInSight(panel);
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        panel->installEventFilter(new RecordingPanelTaskbarState(panel));
    return panel;
}

QWidget* VeskRecordingPanels::makePassivePanel(bool passesClicks)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
        | Qt::WindowDoesNotAcceptFocus;
    if (passesClicks)
        flags |= Qt::WindowTransparentForInput;
    auto* panel = new QWidget(nullptr, flags);
    OwnWindowConcealment::leaveInSight(panel);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    return panel;
}

QString VeskRecordingPanels::keepAboveNotice(const DesktopSession& session)
{
    if (!session.isWayland() || !session.isGnome())
        return {};
    return QString::fromStdString(localized("KivoVeskApp",
        "GNOME keeps no app window above the others, so this bar can go behind a window you click. "
        "The Stop Recording shortcut or \u201ckivo-vesk stop\u201d ends the recording from anywhere."));
}

QWidget* VeskRecordingPanels::makeNotice(const QString& notice, QWidget* panel)
{
    auto* box = new QWidget(panel);
    box->setObjectName(QStringLiteral("keepAboveNotice"));
    box->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 6, 10, 6);
    auto* label = new QLabel(notice, box);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    return box;
}

VeskRecordingPanels::BarWithNotice VeskRecordingPanels::barWithNotice(const QRect& bar, const QWidget* notice)
{
    if (!notice)
        return { bar, QRect(QPoint(0, 0), bar.size()), QRect() };
    constexpr int gap = 8;
    const int width = std::max(bar.width(), 360); // a narrow bar's notice still reads in few lines
    const int height = std::max(notice->heightForWidth(width), notice->sizeHint().height());
    const QRect panel(bar.x() - (width - bar.width()) / 2, bar.y(), width, bar.height() + gap + height);
    return { panel, QRect(QPoint(bar.x() - panel.x(), 0), bar.size()), QRect(0, bar.height() + gap, width, height) };
}

double VeskRecordingPanels::primaryHeight(const std::vector<DisplayCapture>& displays)
{
    for (const DisplayCapture& display : displays)
        if (display.space.appKitFrame.topLeft() == QPointF(0, 0))
            return display.space.appKitFrame.height();
    return displays.empty() ? 0 : displays.front().space.appKitFrame.height();
}

QRectF VeskRecordingPanels::qtRect(const QRectF& appKitRect, double primaryHeight)
{
    return QRectF(appKitRect.x(), primaryHeight - appKitRect.y() - appKitRect.height(), appKitRect.width(), appKitRect.height());
}

namespace {

QString countdownBadgeLabel(long long digit)
{
    QString label = QString::fromStdString(localized("KivoVeskApp", "Recording starts in %lld seconds"));
    return label.replace(QStringLiteral("%lld"), QString::number(digit));
}

}

VeskRecordingCountdownBadge::VeskRecordingCountdownBadge(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(countdownBadgeLabel(m_digit));
}

void VeskRecordingCountdownBadge::setDigit(long long digit)
{
    if (m_digit == digit)
        return;
    m_digit = digit;
    setAccessibleName(countdownBadgeLabel(digit));
    update();
}

void VeskRecordingCountdownBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    const AppearanceMatch appearance = PlissaAppearance::current();
    const SurfaceDecision decision = PlissaSurfaces::decide(PlissaSurface::hud, false, {});
    PlissaSurfaces::paint(painter, circle, SurfaceShape::circle(), decision, appearance, PlissaSurfaces::windowSystemComposites(), true, true);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(PlissaChrome::ink().color());
    painter.drawText(rect(), Qt::AlignCenter, QString::number(m_digit));
}

void VeskRecordingCountdownBadge::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && onEscape)
        return onEscape();
    QWidget::keyPressEvent(event); // Return does nothing here
}

std::vector<QRectF> recordingDimMaskRects(const QRectF& display, const std::optional<QRectF>& selection)
{
    if (display.isEmpty())
        return {};
    const QRectF inside = selection ? selection->intersected(display) : QRectF();
    if (!selection || inside.isEmpty())
        return { display };
    std::vector<QRectF> rects;
    // y up: top() is the lower edge.
    const QRectF below(display.left(), display.top(), display.width(), inside.top() - display.top());
    const QRectF above(display.left(), inside.bottom(), display.width(), display.bottom() - inside.bottom());
    const QRectF left(display.left(), inside.top(), inside.left() - display.left(), inside.height());
    const QRectF right(inside.right(), inside.top(), display.right() - inside.right(), inside.height());
    for (const QRectF& rect : { below, above, left, right })
        if (!rect.isEmpty())
            rects.push_back(rect);
    return rects;
}

VeskRecordingDimView::VeskRecordingDimView(QWidget* parent)
    : QWidget(parent)
{
}

void VeskRecordingDimView::setContent(std::vector<QRectF> maskRects, std::optional<QRectF> selection,
    std::optional<VeskRecordingOverlayLayout::SizeBadge> sizeBadge, QImage frozen, bool composited)
{
    m_maskRects = std::move(maskRects);
    m_selection = selection;
    m_sizeBadge = std::move(sizeBadge);
    m_frozen = std::move(frozen);
    m_composited = composited;
    applyShape();
    update();
}

void VeskRecordingDimView::followDesktopPlacement(QSize displaySize)
{
    if (!m_placedDisplay && window())
        window()->installEventFilter(this);
    m_placedDisplay = displaySize;
}

// What the desktop took of the display for its bars.
QSize VeskRecordingDimView::desktopRoom() const
{
    if (!m_placedDisplay || !window())
        return {};
    return QSize(std::max(0, m_placedDisplay->width() - window()->width()), std::max(0, m_placedDisplay->height() - window()->height()));
}

QPoint VeskRecordingDimView::desktopShift() const
{
    if (m_readPlace && m_readPlace->room == desktopRoom())
        return m_readPlace->origin;
    // Until the place is read: GNOME's own, below its top bar.
    const QSize room = desktopRoom();
    return QPoint(room.width(), room.height());
}

bool VeskRecordingDimView::showPlacementMarker()
{
    const QSize room = desktopRoom();
    if (!m_placedDisplay || room.isNull() || !window())
        return false;
    // A veiled part the window shows, away from its edges.
    const QRect windowInDisplay(desktopShift(), window()->size());
    const QSize marker = VeilPlacementMarker::size();
    for (const QRectF& rect : m_maskRects) {
        const QRect spot = rect.toAlignedRect().intersected(windowInDisplay).adjusted(8, 8, -8, -8);
        if (spot.width() >= marker.width() && spot.height() >= marker.height()) {
            m_marker = spot.topLeft();
            update();
            return true;
        }
    }
    return false;
}

void VeskRecordingDimView::hidePlacementMarker()
{
    if (std::exchange(m_marker, std::nullopt))
        update();
}

std::optional<VeskRecordingDimView::PlacementSearch> VeskRecordingDimView::placementSearch() const
{
    if (!m_marker || !m_placedDisplay)
        return std::nullopt;
    const QSize room = desktopRoom();
    PlacementSearch search;
    search.display = QSizeF(*m_placedDisplay);
    search.markerInWindow = *m_marker - desktopShift();
    search.origins = QRect(QPoint(0, 0), room + QSize(1, 1));
    // The marker at each of those places, with a margin for the search's own.
    const QRect reach(search.markerInWindow - QPoint(4, 4), VeilPlacementMarker::size() + room + QSize(8, 8));
    search.shown = QRectF(reach.intersected(QRect(QPoint(0, 0), *m_placedDisplay)));
    return search;
}

void VeskRecordingDimView::placeAt(QPoint origin)
{
    takePlace({ desktopRoom(), origin });
}

void VeskRecordingDimView::takePlace(const ReadPlace& place)
{
    m_readPlace = place;
    applyShape();
    update();
}

void VeskRecordingDimView::carry(QWidget* mark, const QRect& frame)
{
    m_carried = mark;
    m_carriedFrame = frame;
    mark->setParent(this);
    applyShape();
    mark->show();
}

bool VeskRecordingDimView::eventFilter(QObject* watched, QEvent* event)
{
    // The desktop's size for the window came: the display moves with it.
    if (watched == window() && event->type() == QEvent::Resize) {
        applyShape();
        update();
    }
    // A key its receiver left (the badge this veil carries leaves all but
    // Escape) comes back up to the window: it is not handed on again.
    if (watched == window() && event->type() == QEvent::KeyPress && onKey && !m_handingOnKey) {
        m_handingOnKey = true;
        onKey(static_cast<QKeyEvent*>(event));
        m_handingOnKey = false;
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void VeskRecordingDimView::applyShape()
{
    // The window is only where the veil is (and the outline around the target),
    // so the target itself is the live screen even without a compositor.
    QRegion shape;
    for (const QRectF& rect : m_maskRects)
        shape += rect.toAlignedRect();
    if (m_selection) {
        const QRect outline = m_selection->toAlignedRect().adjusted(-2, -2, 2, 2);
        shape += QRegion(outline).subtracted(QRegion(m_selection->toAlignedRect().adjusted(1, 1, -1, -1)));
    }
    if (m_sizeBadge)
        shape += m_sizeBadge->frame.toAlignedRect();
    if (m_carried) {
        const QRegion own = m_carried->mask();
        shape += own.isEmpty() ? QRegion(m_carriedFrame) : own.translated(m_carriedFrame.topLeft());
        m_carried->setGeometry(m_carriedFrame.translated(-desktopShift()));
    }
    shape.translate(-desktopShift());
    QWidget* top = window();
    if (!top)
        return;
    const QRegion next = shape.isEmpty() ? QRegion(0, 0, 1, 1) : shape;
    // Qt paints only within the shape, and GNOME keeps showing the window's
    // last picture where the shape no longer reaches (the veil moved once its
    // place was read showed a band of the old veil in the hole): that part is
    // drawn clear before it leaves the shape, in the same picture as the veil
    // at its new place (a picture of the clear part alone showed the old hole
    // and the new one together, a band of the screen unveiled above the area).
    const QRegion left = top->mask().subtracted(next);
    if (m_placedDisplay && top->isVisible() && !left.isEmpty()) {
        top->setMask(top->mask() + next);
        top->repaint(left + next);
    }
    top->setMask(next);
}

void VeskRecordingDimView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-desktopShift());
    const QColor veil(0, 0, 0, 115); // 45 % black, the capture overlay's dim
    for (const QRectF& rect : m_maskRects) {
        if (!m_composited && !m_frozen.isNull()) {
            const double sx = m_frozen.width() / std::max(1.0, double(width()));
            const double sy = m_frozen.height() / std::max(1.0, double(height()));
            painter.drawImage(rect, m_frozen, QRectF(rect.x() * sx, rect.y() * sy, rect.width() * sx, rect.height() * sy));
        }
        painter.fillRect(rect, veil);
    }
    if (m_selection && m_selection->intersects(rect())) {
        painter.setPen(QPen(QColor(0, 0, 0, 90), 3));
        painter.drawRect(m_selection->adjusted(-0.5, -0.5, 0.5, 0.5));
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(m_selection->adjusted(-0.5, -0.5, 0.5, 0.5));
    }
    if (m_sizeBadge) {
        QPainterPath bubble;
        bubble.addRoundedRect(m_sizeBadge->frame, m_sizeBadge->frame.height() / 2, m_sizeBadge->frame.height() / 2);
        painter.fillPath(bubble, QColor(0, 0, 0, 217));
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(12);
        font.setWeight(QFont::Medium);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(m_sizeBadge->frame.adjusted(9, 6, -9, -6), Qt::AlignCenter, QString::fromStdString(m_sizeBadge->text));
    }
    if (m_marker)
        VeilPlacementMarker::paint(painter, *m_marker);
}

}
