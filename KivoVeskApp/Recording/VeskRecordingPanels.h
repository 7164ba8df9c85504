#pragma once

#include "KivoVesk/Capture/DisplayCapture.h"
#include "KivoVeskApp/Recording/VeskRecordingOverlayLayout.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QKeyEvent;

#include <functional>
#include <optional>
#include <vector>

namespace kivo {

class DesktopSession;

// The floating recording panels: frameless, above other windows, on every
// workspace. A key panel (the control bar, the countdown) is a tool window the
// window manager may focus for its keys; the others are left to no window
// manager at all and never take focus or clicks.
namespace VeskRecordingPanels {
QWidget* makeKeyPanel();
QWidget* makePassivePanel(bool passesClicks);
// AppKit global points to Qt's global coordinates (top-left origin), and back.
QRectF qtRect(const QRectF& appKitRect, double primaryHeight);
double primaryHeight(const std::vector<DisplayCapture>& displays);
// Where the compositor keeps no app window above the others (GNOME on
// Wayland), the words a floating panel shows beside itself rather than hide
// behind windows without a word; empty where panels stay above.
QString keepAboveNotice(const DesktopSession& session);
// That notice, a child of the bar's own panel (a separate window would be
// placed by such a compositor wherever it likes, over the bar as well).
QWidget* makeNotice(const QString& notice, QWidget* panel);
// The key panel holding the bar at `bar` (global coordinates) and, when
// given, the notice under it: the panel's frame, and the bar's and the
// notice's within it.
struct BarWithNotice {
    QRect panel;
    QRect bar;
    QRect notice; // empty without a notice
};
BarWithNotice barWithNotice(const QRect& bar, const QWidget* notice);
}

// The round 3-2-1 badge over the target while the countdown runs.
class VeskRecordingCountdownBadge : public QWidget {
    Q_OBJECT
public:
    explicit VeskRecordingCountdownBadge(QWidget* parent = nullptr);
    void setDigit(long long digit);
    long long digit() const { return m_digit; }
    std::function<void()> onEscape;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    long long m_digit = 3;
};

// One display's veil around the target while a recording is prepared: 45 %
// black over everything but the target, the target's outline and, for an
// area, its size label. The panel is shaped to the veiled part, so the target
// shows live through it; where no compositor blends translucent windows the
// veil is drawn over the display's frozen picture instead.
class VeskRecordingDimView : public QWidget {
    Q_OBJECT
public:
    explicit VeskRecordingDimView(QWidget* parent = nullptr);
    // All in the view's own coordinates (y down).
    void setContent(std::vector<QRectF> maskRects, std::optional<QRectF> selection,
        std::optional<VeskRecordingOverlayLayout::SizeBadge> sizeBadge, QImage frozen, bool composited);
    const std::vector<QRectF>& maskRects() const { return m_maskRects; }
    // Where the desktop places every window itself, the veil's window is
    // maximised: the desktop sizes it to the room its own bars leave (GNOME:
    // below its top bar), and the view draws the display (of this size) moved
    // by what the desktop took, at the top and on the left, so that the hole
    // lies where the target is.
    void followDesktopPlacement(QSize displaySize);
    QPoint desktopShift() const;
    // Where the desktop put the window is read off the shared screen
    // (VeilPlacementProbe): the veil shows the placement marker in a veiled
    // part the window shows. False where there is nothing to read (the
    // desktop left the window the whole display, or places no window
    // itself) or no veiled room for the marker.
    bool showPlacementMarker();
    void hidePlacementMarker();
    struct PlacementSearch {
        QSizeF display; // the display's size, in points
        QRectF shown; // the part of the display that shows the marker, wherever the window is
        QPoint markerInWindow;
        QRect origins; // every place the window's corner may have, in the display
    };
    std::optional<PlacementSearch> placementSearch() const;
    // Where the desktop put the window's corner in the display, read while
    // it took `room` of the display for its bars: the display is drawn moved
    // by that while the room is the same (a later veil of the same display
    // takes it too, so that the next preparation shows the hole right).
    struct ReadPlace {
        QSize room;
        QPoint origin;
    };
    void placeAt(QPoint origin);
    void takePlace(const ReadPlace& place);
    const std::optional<ReadPlace>& readPlace() const { return m_readPlace; }
    // Takes `mark` (a child widget, shaped by its own mask) into the veil's
    // window at `frame`, in the view's coordinates: where the desktop places
    // every window itself, a window of the mark's own would land where the
    // desktop likes (GNOME centres it on the screen), not on the target.
    void carry(QWidget* mark, const QRect& frame);
    // Keys that reach the veil's window: a desktop that places every window
    // itself may hand it the keyboard as it maps, after the bar took it.
    std::function<void(QKeyEvent*)> onKey;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyShape();

    QSize desktopRoom() const;

    std::optional<QSize> m_placedDisplay;
    std::optional<ReadPlace> m_readPlace;
    std::optional<QPoint> m_marker; // in the display
    QPointer<QWidget> m_carried;
    QRect m_carriedFrame;
    bool m_handingOnKey = false;
    std::vector<QRectF> m_maskRects;
    std::optional<QRectF> m_selection;
    std::optional<VeskRecordingOverlayLayout::SizeBadge> m_sizeBadge;
    QImage m_frozen;
    bool m_composited = true;
};

// The rectangles of display D outside selection S (AppKit space): below,
// above, left, right, each only when not empty; D whole when S misses it.
std::vector<QRectF> recordingDimMaskRects(const QRectF& display, const std::optional<QRectF>& selection);

}
