/*
 * Computes where the recording's bar, countdown badge, size label and camera bubble go around a
 * target. A target is first resolved to a content frame, then to the visible frame of the display
 * that holds it, and the placement functions take these two rectangles. They keep no state, so
 * equal inputs give equal frames. Placement tries preferred spots in order and then either clamps
 * into the screen or answers none.
 */
#include "KivoVeskApp/Recording/VeskRecordingOverlayLayout.h"

#include "KivoVeskApp/CaptureFlow/CaptureOverlayGeometry.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

const DisplayCapture* overlayLayoutDisplayByID(const std::vector<DisplayCapture>& displays, std::uint32_t id)
{
    for (const DisplayCapture& display : displays)
        if (display.id == id)
            return &display;
    return nullptr;
}

// The visible frame of the screen that shows the display, through Qt's screens:
// the screen of the same geometry, its available part flipped into AppKit space.
std::optional<QRectF> overlayLayoutQtVisibleFrame(const DisplayCapture& display)
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return std::nullopt;
    const double primaryHeight = primary->geometry().height();
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Both rectangles have y down, so they compare directly. The match is exact: a display
        // whose frame differs from Qt's in any coordinate finds no screen, and screenFrame then
        // falls back to its whole frame or to the rectangle.
        if (QRectF(screen->geometry()) != display.space.cgFrame)
            continue;
        const QRectF available = screen->availableGeometry();
        return QRectF(available.x(), primaryHeight - available.bottom() - 1, available.width(), available.height());
    }
    return std::nullopt;
}

}

// Answers none when the target's display or window is not in the lists, or when a window touches
// no display. The id names a display for the display and area kinds, and a window for the window
// kind.
std::optional<QRectF> VeskRecordingOverlayLayout::contentFrame(
    const RecordingTarget& target, const std::vector<DisplayCapture>& displays, const std::vector<CapturableWindow>& windows)
{
    switch (target.kind) {
    case RecordingTarget::Kind::display:
        if (const DisplayCapture* display = overlayLayoutDisplayByID(displays, target.id))
            return display->space.appKitFrame;
        return std::nullopt;
    case RecordingTarget::Kind::area:
        // An area reaching past its display is cut to it. One wholly outside gives an empty
        // rectangle, not none, so callers still receive a value.
        if (const DisplayCapture* display = overlayLayoutDisplayByID(displays, target.id))
            return target.appKitRect.intersected(display->space.appKitFrame);
        return std::nullopt;
    case RecordingTarget::Kind::window:
        break;
    }
    const auto window = std::find_if(windows.begin(), windows.end(), [&](const CapturableWindow& w) { return w.id == target.id; });
    if (window == windows.end())
        return std::nullopt;
    const DisplayCapture* holder = nullptr;
    // The display under the window's centre wins, and the next loop takes the first one the window
    // merely touches. A window with 60 % of its width on the second display is thus converted
    // through the second display's space, even if the first is listed earlier.
    for (const DisplayCapture& display : displays)
        if (!holder && display.space.cgFrame.contains(window->frame.center()))
            holder = &display;
    for (const DisplayCapture& display : displays)
        if (!holder && display.space.cgFrame.intersects(window->frame))
            holder = &display;
    if (!holder)
        return std::nullopt;
    return holder->space.appKitRect(window->frame);
}

// Chooses the display by the same two passes as contentFrame, the centre first and then any
// overlap, but in AppKit space.
QRectF VeskRecordingOverlayLayout::screenFrame(const QRectF& rect, const std::vector<DisplayCapture>& displays, const VisibleFrame& visible)
{
    const DisplayCapture* found = nullptr;
    for (const DisplayCapture& display : displays)
        if (!found && display.space.appKitFrame.contains(rect.center()))
            found = &display;
    for (const DisplayCapture& display : displays)
        if (!found && display.space.appKitFrame.intersects(rect))
            found = &display;
    // The const reference extends the life of the object the conditional creates, so lookUp stays
    // valid to the end of the function.
    const VisibleFrame& lookUp = visible ? visible : VisibleFrame(&overlayLayoutQtVisibleFrame);
    if (found) {
        // A display Qt shows no screen for is visible whole.
        return lookUp(*found).value_or(found->space.appKitFrame);
    }
    // The primary display: the one whose frame starts at the origin.
    for (const DisplayCapture& display : displays) {
        if (display.space.appKitFrame.topLeft() == QPointF(0, 0)) {
            // Unlike the display found above, a primary display without a known visible frame is
            // not taken whole; the rectangle itself is returned.
            if (auto frame = lookUp(display))
                return *frame;
        }
    }
    return rect;
}

QRectF VeskRecordingOverlayLayout::toolbarFrame(const QRectF& content, const QRectF& screen, const QSizeF& size)
{
    const QRectF a = screen.adjusted(screenMargin, screenMargin, -screenMargin, -screenMargin);
    const double w = std::min(a.width(), size.width());
    const double h = std::min(a.height(), size.height());
    // As w is at most a.width(), a.right() - w is never left of a.left(), and the two clamps
    // cannot conflict. A target centred at 100 on a screen 1440 wide gives 100 - 354 = -254, which
    // becomes 8.
    const double x = std::min(std::max(content.center().x() - w / 2, a.left()), a.right() - w);
    // y up: top() is the lower edge. Below the target, else above, else inside near its bottom.
    QRectF frame(x, content.top() - barGap - h, w, h);
    if (a.contains(frame))
        return frame;
    frame.moveTop(content.bottom() + barGap);
    if (a.contains(frame))
        return frame;
    // Reached by a target that fills the screen. With both 900 high, below would be -76 and above
    // 916, so the bar sits inside at 16; the clamp keeps it within the margins when the target's
    // lower edge is off the visible part.
    frame.moveTop(std::min(std::max(content.top() + barGap, a.top()), a.bottom() - h));
    return frame;
}

RecordingTarget VeskRecordingOverlayLayout::recordingTarget(const VeskRecordingTarget& chosen)
{
    switch (chosen.kind) {
    case VeskRecordingTarget::Kind::display:
        return RecordingTarget::display(chosen.id);
    case VeskRecordingTarget::Kind::area:
        return RecordingTarget::area(chosen.id, chosen.appKitRect);
    case VeskRecordingTarget::Kind::window:
        break;
    }
    return RecordingTarget::window(chosen.id);
}

std::string VeskRecordingOverlayLayout::sizeText(const QRectF& content)
{
    const long long width = std::llround(content.width());
    const long long height = std::llround(content.height());
    return std::to_string(width) + " \u00D7 " + std::to_string(height);
}

namespace {

// The size label of an area, kept clear of `avoid`; none where it fits nowhere.
std::optional<VeskRecordingOverlayLayout::SizeBadge> overlayLayoutSizeLabel(const QRectF& content, const QRectF& screen,
    const QRectF& avoid, const std::function<double(const std::string&)>& measure)
{
    const std::string text = VeskRecordingOverlayLayout::sizeText(content);
    // Without a measuring function only the padding counts. The outer max keeps the limit from
    // going negative on a screen narrower than 16 points.
    const double width = std::min((measure ? measure(text) : 0) + VeskRecordingOverlayLayout::sizeLabelPadding,
        std::max(0.0, screen.width() - 16));
    const QRectF badge = CaptureOverlayGeometry::sizeBadgeFrame(width, VeskRecordingOverlayLayout::sizeLabelHeight, content, screen, avoid);
    if (badge.isEmpty())
        return std::nullopt;
    return VeskRecordingOverlayLayout::SizeBadge { text, badge };
}

}

VeskRecordingOverlayLayout::PreparationFrames VeskRecordingOverlayLayout::preparationFrames(const QRectF& content,
    const QRectF& screen, bool wantsSizeLabel, const std::function<double(const std::string&)>& measure)
{
    PreparationFrames frames;
    // The bar is placed first because the label has to avoid it. The label gives way, never the
    // bar.
    frames.toolbar = toolbarFrame(content, screen);
    if (wantsSizeLabel)
        frames.sizeBadge = overlayLayoutSizeLabel(content, screen, frames.toolbar, measure);
    return frames;
}

VeskRecordingOverlayLayout::CountdownFrames VeskRecordingOverlayLayout::countdownFrames(const QRectF& content,
    const QRectF& screen, bool wantsSizeLabel, const std::function<double(const std::string&)>& measure)
{
    CountdownFrames frames;
    // The badge takes the bar's role as the rectangle to avoid, so the label can sit elsewhere
    // than during the preparation.
    frames.badge = countdownBadgeFrame(content, screen);
    if (wantsSizeLabel)
        frames.sizeBadge = overlayLayoutSizeLabel(content, screen, frames.badge, measure);
    return frames;
}

QRectF VeskRecordingOverlayLayout::countdownBadgeFrame(const QRectF& content, const QRectF& screen)
{
    const QRectF a = screen.adjusted(screenMargin, screenMargin, -screenMargin, -screenMargin);
    const double w = std::min(a.width(), countdownSide);
    const double h = std::min(a.height(), countdownSide);
    // Centred on the target, then pushed inside the margins: a target centred at 30 would start
    // the 120 wide badge at -30, and it starts at 8 instead. The target's own size plays no part.
    const double x = std::min(std::max(content.center().x() - w / 2, a.left()), a.right() - w);
    const double y = std::min(std::max(content.center().y() - h / 2, a.top()), a.bottom() - h);
    return QRectF(x, y, w, h);
}

std::optional<QPointF> VeskRecordingOverlayLayout::cameraBubbleCenter(const QRectF& region, double diameter, const QRectF& avoid)
{
    // The corner margin shrinks when the region is tight: a region 150 high with a bubble of 130
    // leaves 10 on each side instead of 16. A bubble larger than the region gets margin 0 and then
    // fails the containment test at every corner.
    const double m = std::clamp((std::min(region.width(), region.height()) - diameter) / 2, 0.0, bubbleCornerMargin);
    const double q = diameter / 2;
    const QPointF candidates[] = {
        { region.right() - m - q, region.bottom() - m - q }, // top right (y up)
        { region.left() + m + q, region.bottom() - m - q }, // top left
        { region.left() + m + q, region.top() + m + q }, // bottom left
        { region.right() - m - q, region.top() + m + q }, // bottom right
    };
    for (const QPointF& centre : candidates) {
        const QRectF square(centre.x() - q, centre.y() - q, diameter, diameter);
        // Touching edges count as contained but not as intersecting, so a bubble flush with the
        // region or with the avoided rectangle is accepted.
        if (region.contains(square) && !square.intersects(avoid))
            return centre;
    }
    return std::nullopt;
}

}
