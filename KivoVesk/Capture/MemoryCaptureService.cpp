/*
 * Answers capture requests from lists of displays and windows held in memory, painting them as
 * plain coloured rectangles. Setup calls fill the lists and arrange failures; the queries read
 * them under the same mutex. Display and window images both go through takeImage, which counts the
 * request, runs the hook, applies the arranged failure and then paints. Region frames are cut out
 * of a whole display image, so they take that path too. The mutex is not recursive, so code that
 * holds it must not call a method that locks.
 */
#include "KivoVesk/Capture/MemoryCaptureService.h"

#include "KivoVesk/Capture/CaptureError.h"

#include <QtGui/QPainter>

#include <algorithm>

namespace kivo {

void MemoryCaptureService::addDisplay(Display display)
{
    std::lock_guard lock(m_mutex);
    m_displays.push_back(std::move(display));
}

void MemoryCaptureService::addWindow(Window window)
{
    std::lock_guard lock(m_mutex);
    m_windows.push_back(std::move(window));
}

void MemoryCaptureService::removeDisplay(std::uint32_t id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_displays, [id](const Display& d) { return d.id == id; });
}

void MemoryCaptureService::removeWindow(std::uint32_t id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_windows, [id](const Window& w) { return w.window.id == id; });
}

void MemoryCaptureService::failShareableContent(std::optional<CaptureServiceError> error)
{
    std::lock_guard lock(m_mutex);
    // The failure stays in force for later calls until it is replaced, or cleared by passing none.
    m_contentFailure = std::move(error);
}

void MemoryCaptureService::failImages(std::optional<CaptureServiceError> error)
{
    std::lock_guard lock(m_mutex);
    m_imageFailure = std::move(error);
}

void MemoryCaptureService::failWindow(std::uint32_t id, bool fail)
{
    std::lock_guard lock(m_mutex);
    if (fail)
        m_failingWindows.insert(id);
    else
        m_failingWindows.erase(id);
}

void MemoryCaptureService::setDuringImage(std::function<void()> action)
{
    std::lock_guard lock(m_mutex);
    m_duringImage = std::move(action);
}

std::vector<QSize> MemoryCaptureService::requestedSizes() const
{
    std::lock_guard lock(m_mutex);
    return m_requestedSizes;
}

// Call with m_mutex held, and drop the pointer before releasing it: adding or removing a display
// can move or destroy the element.
const MemoryCaptureService::Display* MemoryCaptureService::display(std::uint32_t id) const
{
    auto found = std::find_if(m_displays.begin(), m_displays.end(), [id](const Display& d) { return d.id == id; });
    return found == m_displays.end() ? nullptr : &*found;
}

// The display added first counts as the primary one. The caller holds m_mutex.
QRectF MemoryCaptureService::primaryBounds() const
{
    return m_displays.empty() ? QRectF() : m_displays.front().bounds;
}

ShareableContent MemoryCaptureService::shareableContent()
{
    std::lock_guard lock(m_mutex);
    if (m_contentFailure)
        throw *m_contentFailure;
    ShareableContent content;
    for (const Display& d : m_displays)
        content.displays.push_back(d.id);
    for (const Window& w : m_windows) {
        content.windows.push_back(w.window);
        // Added once per window, so an application with two windows appears twice.
        if (w.window.owner)
            content.applications.push_back(*w.window.owner);
    }
    return content;
}

std::vector<ScreenDescription> MemoryCaptureService::screens()
{
    std::lock_guard lock(m_mutex);
    std::vector<ScreenDescription> screens;
    const QRectF primary = primaryBounds();
    // The screen list runs in reverse display order, so that tests see the engine
    // follow the service's display order, not the screen list's.
    for (auto d = m_displays.rbegin(); d != m_displays.rend(); ++d) {
        ScreenDescription screen;
        if (d->listedAsScreen)
            screen.displayID = d->id;
        // With a primary display 1080 high, a 900 high display directly above it has y = -900 here
        // and gets y = 1080 in the screen list.
        screen.appKitFrame = appKitFrameFromCG(d->bounds, primary.height());
        screen.scale = d->scale;
        screen.menuBarHeight = d->menuBarHeight;
        screens.push_back(screen);
    }
    return screens;
}

std::optional<QRectF> MemoryCaptureService::displayBounds(std::uint32_t displayID)
{
    std::lock_guard lock(m_mutex);
    const Display* d = display(displayID);
    if (!d)
        return std::nullopt;
    return d->bounds;
}

std::optional<std::vector<WindowServerEntry>> MemoryCaptureService::windowServerList()
{
    std::lock_guard lock(m_mutex);
    if (m_windowServerListMissing)
        return std::nullopt;
    std::vector<WindowServerEntry> entries;
    for (const Window& w : m_windows) {
        if (w.listedByWindowServer)
            entries.push_back({ w.window.id, w.alpha, w.serverLayer });
    }
    return entries;
}

// Takes m_mutex twice, with the hook running in between, so callers must not hold it. paint runs
// under the second lock and may use display and m_windows directly, but not the public methods.
QImage MemoryCaptureService::takeImage(QSize size, const std::function<void(QImage&)>& paint)
{
    const int running = ++m_concurrent;
    int seen = m_maximumConcurrent.load();
    // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once
    // this thread has stored its count or another has stored one at least as high.
    while (running > seen && !m_maximumConcurrent.compare_exchange_weak(seen, running)) { }
    ++m_imageRequests;

    std::function<void()> during;
    std::optional<CaptureServiceError> failure;
    {
        std::lock_guard lock(m_mutex);
        m_requestedSizes.push_back(size);
        // The hook is copied out and run unlocked, so it can call back into the service, for
        // example to remove a display, and several requests can be inside it at once.
        during = m_duringImage;
        // Read before the hook runs: a failure that the hook arranges affects later requests, not
        // this one.
        failure = m_imageFailure;
    }
    if (during)
        during();
    --m_concurrent;
    if (failure)
        throw *failure;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Locked again only now, so the painting sees the lists as the hook left them; a display
    // removed meanwhile ends in "display gone".
    std::lock_guard lock(m_mutex);
    paint(image);
    return image;
}

QImage MemoryCaptureService::captureDisplay(std::uint32_t displayID, QSize pixelSize,
    const std::vector<std::int32_t>& excludedProcesses)
{
    return takeImage(pixelSize, [&](QImage& image) {
        const Display* d = display(displayID);
        if (!d)
            throw CaptureServiceError(CaptureServiceError::failed, "display gone");
        QPainter painter(&image);
        painter.scale(d->scale, d->scale);
        // Points are shifted first and scaled second. On a display at (1440, 0) with scale 2, the
        // global point (1450, 20) is painted at pixel (20, 40).
        painter.translate(-d->bounds.topLeft());
        painter.fillRect(d->bounds, d->colour);
        // The list runs front-most first, so painting goes backwards and the front window covers
        // the others.
        for (auto w = m_windows.rbegin(); w != m_windows.rend(); ++w) {
            const auto& owner = w->window.owner;
            // A window with no owner or no process ID cannot match an exclusion and is painted.
            if (owner && owner->processID
                && std::find(excludedProcesses.begin(), excludedProcesses.end(), *owner->processID) != excludedProcesses.end())
                continue;
            painter.fillRect(w->window.frame, w->colour);
        }
    });
}

namespace {

// Keeps only the request and a reference to the service, which must therefore outlive it. Frames
// are made afresh from the service's current state, so removing the display makes the next frame
// throw.
class MemoryRegionSource final : public RegionImageSource {
public:
    MemoryRegionSource(MemoryCaptureService& service, std::uint32_t displayID, QRectF sourceRect, QSize size,
        std::vector<std::int32_t> excluded)
        : m_service(service)
        , m_displayID(displayID)
        , m_sourceRect(sourceRect)
        , m_size(size)
        , m_excluded(std::move(excluded))
    {
    }

    QImage captureFrame() override
    {
        const std::optional<QRectF> bounds = m_service.displayBounds(m_displayID);
        if (!bounds)
            throw CaptureServiceError(CaptureServiceError::failed, "display gone");
        // The whole display is drawn at the region's pixel density. For a 1000 by 800 display and
        // a 500 by 400 region wanted at 1000 by 800 pixels, that is 2000 by 1600, and a region
        // starting at x = 100 is cut from pixel 200. The recorded request size is the whole
        // display's.
        const QImage whole = m_service.captureDisplay(m_displayID,
            QSize(qRound(bounds->width() * m_size.width() / m_sourceRect.width()),
                qRound(bounds->height() * m_size.height() / m_sourceRect.height())),
            m_excluded);
        const double s = m_size.width() / m_sourceRect.width();
        return whole.copy(QRect(qRound(m_sourceRect.x() * s), qRound(m_sourceRect.y() * s), m_size.width(), m_size.height()));
    }

private:
    MemoryCaptureService& m_service;
    std::uint32_t m_displayID;
    QRectF m_sourceRect;
    QSize m_size;
    std::vector<std::int32_t> m_excluded;
};

}

std::unique_ptr<RegionImageSource> MemoryCaptureService::openRegion(std::uint32_t displayID, const QRectF& sourceRect,
    QSize pixelSize, const std::vector<std::int32_t>& excludedProcesses)
{
    return std::make_unique<MemoryRegionSource>(*this, displayID, sourceRect, pixelSize, excludedProcesses);
}

// The scale comes from the display when the target names one, otherwise from the window. An
// unknown display leaves the scale at 1, and an unknown window leaves the rectangle empty.
CaptureService::WindowFilter MemoryCaptureService::windowFilter(const WindowCaptureTarget& target)
{
    std::lock_guard lock(m_mutex);
    WindowFilter filter;
    if (target.displayID) {
        if (const Display* d = display(*target.displayID))
            filter.pointPixelScale = d->scale;
    }
    for (const Window& w : m_windows) {
        if (w.window.id == target.windowID) {
            filter.contentRect = QRectF(QPointF(0, 0), w.window.frame.size());
            if (!target.displayID)
                filter.pointPixelScale = w.contentScale;
        }
    }
    return filter;
}

QImage MemoryCaptureService::captureWindow(const WindowCaptureTarget& target, QSize pixelSize)
{
    {
        // This lock ends with its block because takeImage locks the same mutex. A window set to
        // fail throws here, before the request is counted or the hook runs.
        std::lock_guard lock(m_mutex);
        if (m_failingWindows.count(target.windowID))
            throw CaptureServiceError(CaptureServiceError::failed, "window capture failed");
    }
    return takeImage(pixelSize, [&](QImage& image) {
        // If no window has this ID, for instance because the hook removed it, the image stays
        // fully transparent and no error is thrown.
        for (const Window& w : m_windows) {
            if (w.window.id == target.windowID)
                image.fill(w.colour);
        }
    });
}

}
