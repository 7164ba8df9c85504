#pragma once

#include "KivoVesk/Capture/CapturableWindow.h"
#include "KivoVesk/Capture/DisplayCapture.h"
#include "KivoVesk/Recording/RecordingTarget.h"
#include "KivoVesk/ResizeHandle.h"
#include "KivoVeskApp/Recording/DesktopBarReturnWait.h"
#include "KivoVeskApp/Recording/VeilPlacementProbe.h"
#include "KivoVeskApp/Recording/VeilPlacementWatch.h"
#include "KivoVeskApp/Recording/VeskRecordingOverlayLayout.h"
#include "KivoVeskApp/Recording/VeskRecordingPanels.h"

#include <QtCore/QPointer>
#include <QtGui/QRegion>
#include <QtWidgets/QWidget>

class QKeyEvent;

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

// Darkens everything outside the recording target while a recording is
// prepared and counted down: one click-through veil panel per display, and for
// an area that may still change eight small grip panels on its edges and
// corners. A drag on a grip makes a new area, kept inside its display and at
// least 64 points each way, and hands it to `onResize`. A display target is
// not dimmed. The owner writes the fields, then calls update(). Rectangles are
// in bottom-left-origin global points. Main thread only.
class VeskRecordingDimOverlay {
public:
    VeskRecordingDimOverlay();
    ~VeskRecordingDimOverlay();
    VeskRecordingDimOverlay(const VeskRecordingDimOverlay&) = delete;
    VeskRecordingDimOverlay& operator=(const VeskRecordingDimOverlay&) = delete;

    std::optional<RecordingTarget> target;
    std::vector<DisplayCapture> displays;
    std::vector<CapturableWindow> windows;
    bool allowsResize = false;
    std::function<void(const QRectF&)> onResize;
    std::optional<VeskRecordingOverlayLayout::SizeBadge> sizeBadge;
    // Where no veil goes, in Qt's global coordinates: the control bar's
    // capsule. The veils are unmanaged windows the window manager cannot put
    // below the bar, and without a compositor one over the bar would hide it.
    QRegion uncovered;
    // The desktop places every window itself (GNOME on Wayland puts a
    // display-sized window below its top bar): the veils are maximised and
    // draw their display moved by the room the desktop's bars take.
    bool placedByDesktop = false;
    // Where keys go that reach a veil's window (the desktop handed it the keyboard).
    std::function<void(QKeyEvent*)> onKey;
    // A veil or grip closed or minimised by the desktop (where the desktop
    // manages them: GNOME on Wayland hands them the keyboard too, so Alt+F4
    // reaches them): the owner ends the preparation or countdown they belong to.
    std::function<void()> onDismissed;

    // Brings the panels in line with the fields; without a target nothing changes.
    void update();
    // Closes every panel and forgets the target, the lists and onResize.
    void hide();
    void closePanels();
    // Draws `mark` (a widget of its own, its shape its mask) at `appKitFrame`
    // in the veil of the display under the frame's centre, and answers
    // whether a veil was there to take it.
    bool carry(QWidget* mark, const QRectF& appKitFrame);
    // Where the desktop places the veils itself and says nowhere where:
    // reads where it put the veil of the area's display off the shared
    // screen's pictures, which then shows its hole where the area is.
    void locateOnSharedScreen(VeilPlacementProbe::Pictures pictures);
    // Where the desktop will put the veil of a display, known before it is
    // there: the room it leaves windows (`workArea`, the display's points),
    // which a maximised window fills.
    void keepWorkArea(std::uint32_t display, QSize displaySize, const QRect& workArea);
    void stopLocating();
    // Where the desktop placed the area's veil in the room its bars leave:
    // the strips those bars take on that display within the area, each with
    // what the still taken before any window of ours showed there.
    std::vector<DesktopBarReturnWait::Strip> desktopBarStrips() const;
    // A drag step of one grip: the area from `initial` with that grip at `point`.
    void resize(ResizeHandle handle, const QRectF& initial, QPointF point);

    // The area `initial` with one grip dragged to `point`, kept inside `display`
    // and at least 64 points (or the display's size) each way.
    static QRectF resizedArea(ResizeHandle handle, const QRectF& display, const QRectF& initial, QPointF point);

    // What is on screen: the veils in display order, the grips by handle.
    std::vector<QWidget*> dimPanels() const;
    std::map<ResizeHandle, QWidget*> handlePanels() const;

private:
    void updateHandles();
    void watchDismissal(QWidget* panel);
    const DisplayCapture* areaDisplay() const;
    QRectF qtRect(const QRectF& appKitRect) const;

    std::map<std::uint32_t, QPointer<QWidget>> m_dimPanels;
    std::map<ResizeHandle, QPointer<QWidget>> m_handlePanels;
    std::unique_ptr<VeilPlacementProbe> m_probe;
    std::map<std::uint32_t, std::unique_ptr<VeilPlacementWatch>> m_watches; // by display, while its veil stands
    std::map<std::uint32_t, VeskRecordingDimView::ReadPlace> m_readPlaces; // by display, kept from veil to veil
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}
