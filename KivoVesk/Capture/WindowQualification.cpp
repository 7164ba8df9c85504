/*
 * Filters window descriptors down to those worth offering, and captures previews for some of the
 * windows it is given. The filter is a chain of independent rejections that keeps no state, so a
 * window passes only if no test objects. Preview capture first fixes a candidate list, then lets a
 * few threads draw from it; one mutex guards the position in that list, the finished previews and
 * the first failure. The calling thread blocks until the workers end, then either rethrows that
 * failure or returns the map.
 */
#include "KivoVesk/Capture/WindowQualification.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "Platform/CancelledError.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>

namespace kivo {

namespace {

constexpr std::size_t maximumPreviews = 12;
constexpr std::size_t previewsAtOnce = 3;
// Measured in the units of the window frame, not captured pixels; 1000 by 1000 still qualifies.
constexpr double largestPreviewArea = 1'000'000;

// Desktop elements that are never offered, whatever they show.
constexpr std::array<std::string_view, 7> excludedBundleIDs { "com.apple.dock", "com.apple.notificationcenterui",
    "com.apple.wallpaper.agent", "com.apple.screencaptureui", "com.apple.screensaver.engine", "com.apple.windowserver",
    "com.apple.windowmanager" };
constexpr std::array<std::string_view, 9> excludedApplicationNames { "dock", "notification center", "notificationcenter",
    "wallpaper", "screenshot", "screensaverengine", "window server", "windowserver", "windowmanager" };

std::string lowercased(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes beyond ASCII can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool contains(const auto& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool layerInRange(int layer)
{
    return layer >= 0 && layer <= 999;
}

bool holds(const QRectF& outer, const QRectF& inner)
{
    // Shared edges count as inside, so a rectangle holds itself.
    return inner.left() >= outer.left() && inner.top() >= outer.top() && inner.right() <= outer.right()
        && inner.bottom() <= outer.bottom();
}

}

bool windowQualifies(const WindowCaptureDescriptor& descriptor, std::int32_t ownProcessID,
    const std::vector<WindowCaptureDisplay>& displays)
{
    const CapturableWindow& window = descriptor.window;
    if (descriptor.processID && *descriptor.processID == ownProcessID)
        return false;
    if (!descriptor.isOnScreen)
        return false;
    // Written as a negation so that NaN is rejected along with zero and negative values.
    if (!(descriptor.alpha > 0))
        return false;
    const QRectF raw = window.frame;
    // Must come before the size test: NaN compares false with 8 and would slip through it.
    if (!std::isfinite(raw.x()) || !std::isfinite(raw.y()) || !std::isfinite(raw.width()) || !std::isfinite(raw.height()))
        return false;
    const QRectF frame = raw.normalized();
    if (frame.width() < 8 || frame.height() < 8)
        return false;
    // Both layer values must be in range; without a cgLayer the window's own layer stands in.
    if (!layerInRange(window.layer) || !layerInRange(descriptor.cgLayer.value_or(window.layer)))
        return false;
    const std::string bundleID = lowercased(descriptor.bundleID.value_or(std::string()));
    if (contains(excludedBundleIDs, bundleID))
        return false;
    // Names are consulted only when there is no bundle ID, so an identified application that
    // merely shares one of these names is still offered.
    if (bundleID.empty() && contains(excludedApplicationNames, lowercased(window.applicationName)))
        return false;
    for (const WindowCaptureDisplay& display : displays) {
        const QRectF d = display.frame.normalized();
        // Rejects only windows wholly inside the strip: with a height of 24, a window 24 high at
        // the top edge goes, one 25 high stays.
        if (holds(QRectF(d.left(), d.top(), d.width(), display.menuBarHeight), frame))
            return false;
    }
    if (window.layer != 0) {
        for (const WindowCaptureDisplay& display : displays) {
            // The 2-unit inset also catches overlays that stop just short of the edges: on a 1440
            // by 900 display at the origin, covering 2 to 1438 by 2 to 898 is enough. Layer 0 is
            // exempt, so ordinary full-screen windows stay.
            const QRectF inset = display.frame.normalized().adjusted(2, 2, -2, -2);
            if (inset.width() >= 0 && inset.height() >= 0 && holds(frame, inset))
                return false;
        }
    }
    return true;
}

std::vector<CapturableWindow> qualifyingWindows(const std::vector<WindowCaptureDescriptor>& descriptors,
    std::int32_t ownProcessID, const std::vector<WindowCaptureDisplay>& displays)
{
    std::vector<CapturableWindow> result;
    for (const WindowCaptureDescriptor& descriptor : descriptors) {
        if (windowQualifies(descriptor, ownProcessID, displays))
            result.push_back(descriptor.window);
    }
    return result;
}

std::map<std::uint32_t, WindowCapture> capturePreviews(const std::vector<CapturableWindow>& windows,
    const WindowCaptureFunction& capture, const CancellationToken& cancellation)
{
    std::vector<std::uint32_t> candidates;
    for (const CapturableWindow& window : windows) {
        const QRectF frame = window.frame.normalized();
        if (window.layer != 0 && frame.width() * frame.height() <= largestPreviewArea)
            candidates.push_back(window.id);
        // Stops at the first 12 matches, so the order of the input decides which windows get
        // previews.
        if (candidates.size() == maximumPreviews)
            break;
    }

    std::mutex mutex;
    std::map<std::uint32_t, WindowCapture> previews;
    std::exception_ptr failure;
    std::size_t next = 0;
    std::size_t running = 0;

    // Each worker takes the next candidate when it has recorded its result, so at
    // most previewsAtOnce captures are in flight. A fatal failure stops new starts;
    // captures already running are waited for before the error leaves.
    auto worker = [&] {
        for (;;) {
            std::uint32_t id = 0;
            {
                std::lock_guard lock(mutex);
                if (failure || next >= candidates.size())
                    return;
                if (cancellation.isCancelled()) {
                    failure = std::make_exception_ptr(CancelledError());
                    return;
                }
                id = candidates[next++];
                ++running;
            }
            // The capture runs outside the lock so that captures can overlap; the function passed
            // in must therefore accept concurrent calls from several threads.
            std::optional<WindowCapture> result;
            // An exception leaving a thread's function would end the process, so it is carried to
            // the calling thread as a pointer.
            std::exception_ptr fatal;
            try {
                result = capture(id);
            } catch (const CaptureError& error) {
                if (error.kind() == CaptureError::Case::permissionDenied || error.kind() == CaptureError::Case::cancelled)
                    fatal = std::current_exception();
            } catch (const CancelledError&) {
                fatal = std::current_exception();
            } catch (...) {
                // An ordinary failure only costs this window its preview.
            }
            std::lock_guard lock(mutex);
            --running;
            // The first failure wins, and results that arrive after it are dropped.
            if (fatal && !failure)
                failure = fatal;
            else if (!failure && cancellation.isCancelled())
                failure = std::make_exception_ptr(CancelledError());
            else if (result && !failure)
                previews.emplace(id, std::move(*result));
        }
    };

    std::vector<std::thread> threads;
    const std::size_t count = std::min(previewsAtOnce, candidates.size());
    for (std::size_t i = 0; i < count; ++i)
        threads.emplace_back(worker);
    // Joining comes before the results are read without the lock, and before the locals the
    // workers hold by reference go away.
    for (std::thread& thread : threads)
        thread.join();

    // A failure discards the previews already taken; callers get the full outcome or an exception.
    if (failure)
        std::rethrow_exception(failure);
    return previews;
}

}
