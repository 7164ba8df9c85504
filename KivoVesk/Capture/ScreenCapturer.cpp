/*
 * Captures displays, windows and regions through a CaptureService, under a permission check that
 * can change at any moment. Each public capture starts with shareableContent, which checks the
 * permission and lists what is there. Images then come through captureImage, which checks again
 * afterwards, and service failures there go through rethrowMapped, so a lost permission surfaces
 * as permissionDenied. WindowSource holds one such listing, so that several windows can be
 * captured from the same look at the screen.
 */
#include "KivoVesk/Capture/ScreenCapturer.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/WindowCaptureFraming.h"
#include "KivoVesk/Capture/WindowQualification.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unistd.h>

namespace kivo {

namespace {

int roundedPixels(double value)
{
    return static_cast<int>(std::round(value)); // halves away from zero
}

}

// The windows and displays of one look at the screen, mapped for window captures.
class ScreenCapturer::WindowSource {
public:
    // Displays listed twice are asked for their bounds once. One without bounds gets an empty
    // rectangle. The capturer is kept by reference, so a WindowSource must not outlive it.
    WindowSource(const ScreenCapturer& capturer, const ShareableContent& content)
        : m_capturer(capturer)
    {
        for (const ShareableWindow& window : content.windows)
            m_windows.emplace(window.id, window); // the first entry for a number wins
        for (std::uint32_t display : content.displays) {
            if (!m_displays.insert(display).second)
                continue;
            m_displayFrames.push_back({ display, capturer.m_service->displayBounds(display).value_or(QRectF()) });
        }
    }

    // Throws noContent for a window that is not in this listing or belongs to this process. The
    // size is points times the filter's scale: a window of 800x600 points at scale 2 asks for
    // 1600x1200 pixels.
    WindowCapture captureWindow(std::uint32_t id) const
    {
        auto found = m_windows.find(id);
        if (found == m_windows.end())
            throw CaptureError::noContent();
        const ShareableWindow& window = found->second;
        // The app never captures its own windows.
        if (window.owner && window.owner->processID && *window.owner->processID == m_capturer.m_ownProcessID)
            throw CaptureError::noContent();

        const QRectF frame = window.frame.normalized();
        WindowCaptureTarget target { id, std::nullopt, std::nullopt };
        QSizeF basis = frame.size();
        // When framing finds a display for the window, the capture is a rectangle on that display
        // and its size comes from the window's frame. Otherwise the target has no display, and the
        // filter's content rectangle gives the size below.
        if (auto framed = WindowCaptureFraming::frame(frame, m_displayFrames)) {
            if (!m_displays.count(framed->displayID))
                throw CaptureError::noContent();
            target.displayID = framed->displayID;
            target.sourceRect = framed->rectOnDisplay;
        }
        const CaptureService::WindowFilter filter = m_capturer.m_service->windowFilter(target);
        if (!target.displayID)
            basis = filter.contentRect.normalized().size();
        const double scale = filter.pointPixelScale;
        // At least one pixel each way, since an empty or very small window would otherwise round
        // to a size of 0.
        const QSize size(std::max(1, roundedPixels(basis.width() * scale)), std::max(1, roundedPixels(basis.height() * scale)));
        QImage image = m_capturer.captureImage([&] { return m_capturer.m_service->captureWindow(target, size); });
        return WindowCapture { std::move(image), scale };
    }

private:
    const ScreenCapturer& m_capturer;
    std::map<std::uint32_t, ShareableWindow> m_windows;
    std::set<std::uint32_t> m_displays;
    std::vector<WindowCaptureFraming::Display> m_displayFrames;
};

ScreenCapturer::ScreenCapturer(Permission permission, std::shared_ptr<CaptureService> service)
    : ScreenCapturer(std::move(permission), std::move(service), static_cast<std::int32_t>(::getpid()))
{
}

ScreenCapturer::ScreenCapturer(Permission permission, std::shared_ptr<CaptureService> service, std::int32_t ownProcessID)
    : m_permission(std::move(permission))
    , m_service(std::move(service))
    , m_ownProcessID(ownProcessID)
{
}

// Applies to region streams opened afterwards. A null clock or an empty log leaves regionStream
// with its defaults.
void ScreenCapturer::setRegionPacing(ScreenRegionSampler::PacingClock* clock, ScreenRegionSampler::RateLog log)
{
    m_pacing = clock;
    m_rateLog = std::move(log);
}

// Must be called with a caught exception, and always throws. The permission is read again because
// a withdrawn grant can show up as some unrelated service error; with the permission in place, the
// original error goes on unchanged.
void ScreenCapturer::rethrowMapped(std::exception_ptr error) const
{
    if (CaptureServiceError::declinedByUser(error) || !m_permission())
        throw CaptureError::permissionDenied();
    std::rethrow_exception(error);
}

ShareableContent ScreenCapturer::shareableContent() const
{
    if (!m_permission())
        throw CaptureError::permissionDenied();
    try {
        return m_service->shareableContent();
    } catch (...) {
        rethrowMapped(std::current_exception());
    }
}

QImage ScreenCapturer::captureImage(const std::function<QImage()>& request) const
{
    QImage image;
    try {
        image = request();
    } catch (...) {
        rethrowMapped(std::current_exception());
    }
    // The grant may have been taken back while the image was taken: drop it.
    if (!m_permission())
        throw CaptureError::permissionDenied();
    return image;
}

std::vector<std::int32_t> ScreenCapturer::ownProcesses(const ShareableContent&) const
{
    // Our windows are told apart by the process that owns them.
    return { m_ownProcessID };
}

// Combines two lists: the content's displays set the order, and the screens give frame and scale.
// A display without a matching screen is skipped, and if none is left the result is noContent,
// never an empty vector.
std::vector<DisplayCapture> ScreenCapturer::captureDisplays()
{
    const ShareableContent content = shareableContent();

    std::vector<ScreenSpace> spaces;
    for (const ScreenDescription& screen : m_service->screens()) {
        if (!screen.displayID)
            continue;
        spaces.emplace_back(*screen.displayID, screen.appKitFrame,
            m_service->displayBounds(*screen.displayID).value_or(QRectF()), screen.scale);
    }
    const std::vector<std::int32_t> own = ownProcesses(content);

    // One display after another; the first failure fails the whole freeze.
    std::vector<DisplayCapture> captures;
    for (std::uint32_t displayID : content.displays) {
        auto space = std::find_if(spaces.begin(), spaces.end(), [displayID](const ScreenSpace& s) { return s.displayID == displayID; });
        if (space == spaces.end())
            continue;
        const QRectF bounds = space->cgFrame.normalized();
        // For example, 1707 points at scale 1.5 make 2560.5, which rounds to 2561 pixels.
        const QSize size(roundedPixels(space->scale * bounds.width()), roundedPixels(space->scale * bounds.height()));
        QImage image = captureImage([&] { return m_service->captureDisplay(displayID, size, own); });
        captures.push_back(DisplayCapture { displayID, std::move(image), *space });
    }
    if (captures.empty())
        throw CaptureError::noContent();
    return captures;
}

WindowCapture ScreenCapturer::captureWindow(std::uint32_t windowID)
{
    const ShareableContent content = shareableContent();
    return WindowSource(*this, content).captureWindow(windowID);
}

// Builds one descriptor per shareable window, in the window server's order, and leaves the choice
// of which to offer to qualifyingWindows. Without a window server list, all windows count as
// unlisted and keep the content's order.
std::vector<CapturableWindow> ScreenCapturer::windowList(const ShareableContent& content) const
{
    const std::vector<WindowServerEntry> entries = m_service->windowServerList().value_or(std::vector<WindowServerEntry>());
    // Both maps are keyed by window number, and a repeated number keeps its last entry. The second
    // one points into entries, which therefore must not change while it is in use.
    std::map<std::uint32_t, std::size_t> positions;
    std::map<std::uint32_t, const WindowServerEntry*> information;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].number)
            continue;
        positions[*entries[i].number] = i;
        information[*entries[i].number] = &entries[i];
    }

    std::vector<const ShareableWindow*> ordered;
    for (const ShareableWindow& window : content.windows)
        ordered.push_back(&window);
    // Windows the window server does not list go last, in the content's order.
    std::stable_sort(ordered.begin(), ordered.end(), [&](const ShareableWindow* a, const ShareableWindow* b) {
        auto pa = positions.find(a->id);
        auto pb = positions.find(b->id);
        // Two unlisted windows compare as equal, and the stable sort then keeps their order.
        // Testing a first also makes an unlisted window never come before a listed one.
        if (pa == positions.end())
            return false;
        if (pb == positions.end())
            return true;
        return pa->second < pb->second;
    });

    std::vector<WindowCaptureDescriptor> descriptors;
    for (const ShareableWindow* window : ordered) {
        WindowCaptureDescriptor descriptor;
        descriptor.window = CapturableWindow { window->id, window->title,
            window->owner ? window->owner->applicationName : std::string(), window->frame, window->layer };
        if (window->owner) {
            descriptor.processID = window->owner->processID;
            descriptor.bundleID = window->owner->bundleID;
        }
        descriptor.isOnScreen = window->isOnScreen;
        if (auto info = information.find(window->id); info != information.end()) {
            // A listed window that reports no alpha counts as fully opaque.
            descriptor.alpha = info->second->alpha.value_or(1.0);
            descriptor.cgLayer = info->second->layer;
        }
        descriptors.push_back(std::move(descriptor));
    }

    std::vector<WindowCaptureDisplay> displays;
    for (const ScreenDescription& screen : m_service->screens()) {
        if (!screen.displayID)
            continue;
        displays.push_back({ m_service->displayBounds(*screen.displayID).value_or(QRectF()), screen.menuBarHeight });
    }
    return qualifyingWindows(descriptors, m_ownProcessID, displays);
}

std::vector<CapturableWindow> ScreenCapturer::windows()
{
    return windowList(shareableContent());
}

WindowCaptureSnapshot ScreenCapturer::windowSnapshot()
{
    // One look at the screen serves the list and every preview.
    const ShareableContent content = shareableContent();
    WindowCaptureSnapshot snapshot;
    snapshot.windows = windowList(content);
    // The preview callback refers to this object, so it has to live until the previews are taken.
    const WindowSource source(*this, content);
    snapshot.previews = capturePreviews(snapshot.windows, [&source](std::uint32_t id) { return source.captureWindow(id); });
    return snapshot;
}

// The display may have gone since it was frozen, so it is looked up in a fresh listing before a
// stream is opened. Opening happens once here; afterwards each sample asks the same source for a
// frame.
ScreenRegionStream ScreenCapturer::regionStream(const DisplayCapture& display, const ScreenCaptureRegion& region)
{
    const ShareableContent content = shareableContent();
    if (std::find(content.displays.begin(), content.displays.end(), display.id) == content.displays.end())
        throw CaptureError::noContent();

    // A region built from a selection has whole-pixel edges, so these casts drop no fraction.
    const QSize size(static_cast<int>(region.pixelRect.width()), static_cast<int>(region.pixelRect.height()));
    std::shared_ptr<RegionImageSource> source;
    try {
        source = m_service->openRegion(display.id, region.sourceRect, size, ownProcesses(content));
    } catch (...) {
        rethrowMapped(std::current_exception());
    }

    // The capture closure keeps what a frame needs: the prepared source and the
    // permission check, not this capturer.
    auto capturer = std::make_shared<ScreenCapturer>(m_permission, m_service, m_ownProcessID);
    auto capture = [capturer, source](const ScreenRegionSampler::Cancellation&) {
        return capturer->captureImage([&source] { return source->captureFrame(); });
    };
    auto sampler = std::make_shared<ScreenRegionSampler>(m_pacing ? *m_pacing : ScreenRegionSampler::monotonicClock(),
        std::move(capture), m_rateLog ? *m_rateLog : ScreenRegionSampler::scrollingLog());
    return ScreenRegionSampler::makeStream(sampler);
}

}
