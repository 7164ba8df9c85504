/*
 * Works out where the overlay's size badge, loupe and labels go and what the texts say, as plain
 * arithmetic that keeps no state between calls. Rectangles are y-up, so QRectF::bottom() is the
 * upper edge on screen and top() the lower one, and a caller has to flip a result before painting
 * it. The loupe is placed from the pointer alone; its frame then goes into sizeBadgeFrame as the
 * area to avoid. Near an edge the boxes are clamped to stay 8 points inside the view.
 */
#include "KivoVeskApp/CaptureFlow/CaptureOverlayGeometry.h"

#include "KivoVesk/ScreenSpace.h"
#include "Platform/Localization.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kivo {

namespace {

// Touching edges pass both tests: QRectF::contains counts a shared edge as inside, and intersects
// does not count it as an overlap.
bool badgeAcceptable(const QRectF& badge, const QRectF& area, const QRectF& avoid)
{
    return area.contains(badge) && !avoid.intersects(badge);
}

}

// Takes the first place that fits: above the selection, inside its top, then below. If edges or
// loupe rule out all three, the free bands around the loupe are tried. With bounds 1000 x 600, a
// badge 28 high and a selection whose top edge is at 600, "above" would start at 608 and fails,
// while "inside the top" runs from 564 to 592 and just fits.
QRectF CaptureOverlayGeometry::sizeBadgeFrame(double width, double height, const QRectF& R, const QRectF& B, const QRectF& A)
{
    const QRectF area = B.adjusted(margin, margin, -margin, -margin);
    const double w = std::min(width, area.width());
    const double h = std::min(height, area.height());
    const double x = std::min(std::max(R.center().x() - w / 2, area.left()), area.right() - w);
    const QRectF avoid = A.adjusted(-margin, -margin, margin, margin);
    // y-up: R.bottom() in Qt terms is the top edge (maxY).
    const double maxY = R.bottom(), minY = R.top();
    const QRectF above(x, maxY + margin, w, h);
    if (badgeAcceptable(above, area, avoid))
        return above;
    const QRectF insideTop(x, maxY - h - margin, w, h);
    if (R.contains(insideTop) && badgeAcceptable(insideTop, area, avoid))
        return insideTop;
    const QRectF below(x, minY - h - margin, w, h);
    if (badgeAcceptable(below, area, avoid))
        return below;

    // The free strips above, below, left and right of the padded loupe, in order of preference.
    // The max calls turn a strip with no room into size zero instead of a negative one.
    const std::array<QRectF, 4> bands {
        QRectF(area.left(), std::max(avoid.bottom(), area.top()), area.width(), std::max(area.bottom() - avoid.bottom(), 0.0)),
        QRectF(area.left(), area.top(), area.width(), std::max(avoid.top() - area.top(), 0.0)),
        QRectF(area.left(), area.top(), std::max(avoid.left() - area.left(), 0.0), area.height()),
        QRectF(std::max(avoid.right(), area.left()), area.top(), std::max(area.right() - avoid.right(), 0.0), area.height()),
    };
    // Starts from the spot just above the selection and moves it no further than the band demands.
    auto place = [&](const QRectF& band, double badgeWidth) {
        const double px = std::min(std::max(x, band.left()), band.right() - badgeWidth);
        const double py = std::min(std::max(maxY + margin, band.top()), band.bottom() - h);
        return QRectF(px, py, badgeWidth, h);
    };
    for (const auto& band : bands)
        if (band.width() >= w && band.height() >= h)
            return place(band, w);
    // No band takes the full width, so the badge is narrowed to the widest band that is tall
    // enough. Its height is not reduced here.
    const QRectF* widest = nullptr;
    for (const auto& band : bands)
        if (band.height() >= h && (!widest || band.width() > widest->width()))
            widest = &band;
    if (!widest)
        return QRectF();
    return place(*widest, std::min(widest->width(), w));
}

std::string CaptureOverlayGeometry::sizeBadgeText(const QRectF& selection, const ScreenSpace& space)
{
    const QRectF global = selection.translated(space.appKitFrame.topLeft());
    const QRectF pixels = space.pixelRect(global);
    // Partly covered pixels count as whole: edges at 10.2 and 20.4 give 21 - 10 = 11. The 1e-9
    // absorbs rounding noise, so an edge that comes out a hair above 1280 does not add a pixel.
    const auto width = static_cast<long long>(std::ceil(pixels.right() - 1e-9) - std::floor(pixels.left() + 1e-9));
    const auto height = static_cast<long long>(std::ceil(pixels.bottom() - 1e-9) - std::floor(pixels.top() + 1e-9));
    return std::to_string(width) + " \u00D7 " + std::to_string(height) + " px";
}

std::string CaptureOverlayGeometry::windowLabel(const CapturableWindow& window)
{
    if (window.title.empty())
        return window.applicationName;
    return window.applicationName + " \u2014 " + window.title;
}

// Prefers the place right of and below the pointer and changes sides per axis when that leaves the
// area. In bounds 1000 wide, a pointer at x = 900 would need 900 + 24 + 112 = 1036, past 992, so
// the loupe starts at 764 instead.
QRectF CaptureOverlayGeometry::loupeFrame(const QPointF& pointer, const QRectF& bounds)
{
    const QRectF area = bounds.adjusted(margin, margin, -margin, -margin);
    const double w = std::min(area.width(), loupeSide);
    const double h = std::min(area.height(), loupeSide + loupeStrip);
    double x = pointer.x() + loupeOffset + w <= area.right() ? pointer.x() + loupeOffset : pointer.x() - w - loupeOffset;
    double y = pointer.y() - h - loupeOffset >= area.top() ? pointer.y() - h - loupeOffset : pointer.y() + loupeOffset;
    x = std::min(std::max(x, area.left()), area.right() - w);
    y = std::min(std::max(y, area.top()), area.bottom() - h);
    return QRectF(x, y, w, h);
}

CaptureOverlayGeometry::LoupeSample CaptureOverlayGeometry::loupeSample(
    const QPointF& pointer, double viewHeight, double scale, QSize imageSize)
{
    LoupeSample sample;
    // A pointer on the far edge would give a column one past the image, so it is clamped; the
    // inner max keeps the range valid for an empty image.
    sample.column = std::clamp(static_cast<int>(std::floor(pointer.x() * scale)), 0, std::max(imageSize.width() - 1, 0));
    sample.row = std::clamp(static_cast<int>(std::floor(scale * (viewHeight - pointer.y()))), 0,
        std::max(imageSize.height() - 1, 0));
    // An odd side leaves the pointer's pixel exactly in the middle: scale 1 gives r = 7 and 15
    // pixels, scale 2 gives r = 15 and 31.
    const int r = static_cast<int>(std::floor(scale * 15 * 0.5));
    sample.sample = QRect(sample.column - r, sample.row - r, 2 * r + 1, 2 * r + 1);
    return sample;
}

std::string CaptureOverlayGeometry::instructionText(InstructionContext context, bool windowMode, bool scrolling)
{
    const char* text = nullptr;
    switch (context) {
    case InstructionContext::recording:
        text = windowMode ? "Click a window to record \u00B7 Space: Area \u00B7 F: Whole Screen \u00B7 Esc: Cancel"
                          : "Drag an area to record \u00B7 Click or F: Whole Screen \u00B7 Space: Window \u00B7 Esc: Cancel";
        break;
    case InstructionContext::capture:
        if (windowMode)
            text = "Click a window \u00B7 Space: Area \u00B7 Esc: Cancel";
        else if (scrolling)
            text = "Drag to select scroll area \u00B7 Esc: Cancel";
        else
            text = "Drag to capture \u00B7 Space: Window \u00B7 Esc: Cancel";
        break;
    case InstructionContext::controllerGone:
        text = windowMode ? "Click a window \u00B7 Space: Area \u00B7 Esc: Cancel"
                          : "Drag to capture \u00B7 Space: Window \u00B7 Esc: Cancel";
        break;
    }
    return localized("KivoVeskApp", text);
}

std::string CaptureOverlayGeometry::desktopPickerInstruction(InstructionContext context)
{
    if (context == InstructionContext::recording)
        return localized("KivoVeskApp",
            "Click to pick the window to record in the desktop\u2019s own picker \u00B7 Space: Area \u00B7 F: Whole Screen \u00B7 Esc: Cancel");
    return localized("KivoVeskApp", "Click to pick a window in the desktop\u2019s own picker \u00B7 Space: Area \u00B7 Esc: Cancel");
}

// The width is limited before the position, so the clamps still have room to work with. In a view
// 1000 wide, a text of 200 gives a box of 218; centred at 30 it would start at -79 and is moved to
// 8.
QRectF CaptureOverlayGeometry::labelFrame(double textWidth, double centreX, double y, const QSizeF& viewSize)
{
    const double width = std::min(std::max(viewSize.width() - 2 * margin, 0.0), textWidth + 18);
    const double x = std::min(std::max(centreX - width / 2, margin), viewSize.width() - width - margin);
    const double bottom = std::min(std::max(y, margin), viewSize.height() - badgeHeight - margin);
    return QRectF(x, bottom, width, badgeHeight);
}

}
