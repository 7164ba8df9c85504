/*
 * Works out what a recording captures, at which pixel sizes, and under which file name. A chosen
 * window, display or area is first checked against what can be captured now, then reduced to a
 * size in points and a scale, from which one shared step derives the capture's and the movie's
 * pixels. A target that is gone, empty or the app's own window ends in CaptureError::noContent().
 */
#include "KivoVesk/Recording/RecordingStreamConfiguration.h"

#include "KivoVesk/Capture/CaptureError.h"

#include <algorithm>
#include <cmath>

namespace kivo {

int evenRecordingPixels(double points, double scale)
{
    // Rounded as the capture rounds its pixels first, so that the movie is the
    // capture less at most its odd column and row: an area of 1279.6 points
    // (the pointer's fractions of a point) is captured 1280 wide, and was
    // recorded 1278 wide.
    const auto pixels = std::lround(points * scale);
    // The integer division drops an odd pixel: 1279 holds 639 pairs and gives 1278. The lower
    // limit of 2 keeps a tiny source from an empty movie.
    return std::max(2, 2 * static_cast<int>(pixels / 2));
}

// Cuts the area to the screen and measures it from the screen's top-left corner. On a 1440 x 900
// screen at (0, 0), an area of 200 x 100 at (100, 700) has its top edge at y 800 and comes out at
// (100, 100), its size unchanged.
QRectF recordingSourceRect(const QRectF& area, const QRectF& screen)
{
    QRectF a = area.normalized(), s = screen.normalized();
    double left = std::max(a.left(), s.left()), right = std::min(a.right(), s.right());
    double top = std::max(a.top(), s.top()), bottom = std::min(a.bottom(), s.bottom());
    // The negated comparisons also catch NaN; an area that merely touches the screen's edge has no
    // width or height and is refused too.
    if (!(right > left) || !(bottom > top) || !std::isfinite(right - left) || !std::isfinite(bottom - top))
        throw CaptureError::noContent();
    // Bottom-left origin: the area's top edge is its largest y.
    return QRectF(left - s.left(), s.bottom() - bottom, right - left, bottom - top);
}

namespace {

// The capture's and the movie's pixel sizes for a source of that many points.
void sizeRecordingCapture(RecordingCaptureSetup& setup, QSizeF sourcePoints, double scale, const RecordingOptions& options)
{
    // Standard gives one movie pixel per point. At scale 2, 1279.5 x 800 points are captured 2559
    // x 1600; the movie is 2558 x 1600 native or 1280 x 800 standard.
    const double movieScale = options.resolution == RecordingResolution::native ? scale : 1;
    setup.capturePixels = QSize(std::max(1, static_cast<int>(std::lround(sourcePoints.width() * scale))),
        std::max(1, static_cast<int>(std::lround(sourcePoints.height() * scale))));
    setup.moviePixels = QSize(evenRecordingPixels(sourcePoints.width(), movieScale), evenRecordingPixels(sourcePoints.height(), movieScale));
}

}

RecordingCaptureSetup makePickedWindowCaptureSetup(QSize pixelSize, double pointPixelScale, const RecordingOptions& options)
{
    if (pixelSize.isEmpty())
        throw CaptureError::noContent();
    const double scale = pointPixelScale > 0 ? pointPixelScale : 1;
    RecordingCaptureSetup setup;
    setup.windowID = RecordingTarget::desktopPickedWindowID;
    // Sizing multiplies the points by the scale again, so the capture keeps the window's pixels
    // while a standard movie shrinks: 1601 x 900 at scale 2 is recorded 800 x 450.
    sizeRecordingCapture(setup, QSizeF(pixelSize) / scale, scale, options);
    return setup;
}

RecordingCaptureSetup makeRecordingCaptureSetup(const RecordingTarget& target, const RecordingOptions& options,
    const std::string& excludedBundleID, std::int32_t ownProcessID, CaptureService& service)
{
    RecordingCaptureSetup setup;
    const ShareableContent content = service.shareableContent();
    // An empty excluded bundle ID leaves the process ID as the only test; compared as it is, it
    // would match applications whose own ID is empty.
    const auto isOwn = [&](const ShareableApplication& app) {
        return (!excludedBundleID.empty() && app.bundleID == excludedBundleID) || (app.processID && *app.processID == ownProcessID);
    };
    QSizeF sourcePoints;
    double scale = 1;
    if (target.kind == RecordingTarget::Kind::window) {
        auto window = std::find_if(content.windows.begin(), content.windows.end(), [&](const ShareableWindow& w) { return w.id == target.id; });
        if (window == content.windows.end() || (window->owner && isOwn(*window->owner)))
            throw CaptureError::noContent();
        auto filter = service.windowFilter(WindowCaptureTarget { target.id, std::nullopt, std::nullopt });
        setup.windowID = target.id;
        sourcePoints = filter.contentRect.size();
        scale = filter.pointPixelScale;
    } else {
        if (std::find(content.displays.begin(), content.displays.end(), target.id) == content.displays.end())
            throw CaptureError::noContent();
        // The display must be in both lists: the first says that it can be captured, this one
        // gives the scale and frame needed below.
        auto screens = service.screens();
        auto screen = std::find_if(screens.begin(), screens.end(), [&](const ScreenDescription& s) { return s.displayID == target.id; });
        if (screen == screens.end())
            throw CaptureError::noContent();
        setup.displayID = target.id;
        scale = screen->scale;
        setup.sourceRect = target.kind == RecordingTarget::Kind::display ? QRectF(QPointF(0, 0), screen->appKitFrame.size())
                                                                         : recordingSourceRect(target.appKitRect, screen->appKitFrame);
        sourcePoints = setup.sourceRect.size();
        for (const auto& app : content.applications)
            if (isOwn(app) && app.processID)
                setup.excludedProcesses.push_back(*app.processID);
        // The own process is excluded even when the application list did not name it, and it is
        // not entered twice.
        if (std::find(setup.excludedProcesses.begin(), setup.excludedProcesses.end(), ownProcessID) == setup.excludedProcesses.end())
            setup.excludedProcesses.push_back(ownProcessID);
    }
    sizeRecordingCapture(setup, sourcePoints, scale, options);
    return setup;
}

std::filesystem::path makeRecordingOutputPath(const std::filesystem::path& directory, const QDateTime& now)
{
    const std::string base = "Kivo Vesk Recording " + now.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")).toStdString();
    std::filesystem::path candidate = directory / (base + ".mp4");
    // Recordings named within the same second share a base name, so the second gets " (2)" and the
    // next " (3)". The path is only chosen here; no file is created.
    for (int n = 2; std::filesystem::exists(candidate); ++n)
        candidate = directory / (base + " (" + std::to_string(n) + ").mp4");
    return candidate;
}

}
