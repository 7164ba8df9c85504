#pragma once

#include "KivoVesk/Capture/CaptureService.h"

#include <QtGui/QColor>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace kivo {

// A desktop held in memory: displays filled with a colour, windows drawn as
// coloured rectangles, and failures on demand. Tests use it to drive the capture
// engine's rules without a display server.
class MemoryCaptureService final : public CaptureService {
public:
    struct Display {
        std::uint32_t id = 0;
        QRectF bounds; // points, origin at the top-left of the primary display
        double scale = 1;
        QColor colour = Qt::black;
        double menuBarHeight = 0;
        bool listedAsScreen = true; // false: the application has no screen for it
    };
    struct Window {
        ShareableWindow window;
        QColor colour = Qt::white;
        std::optional<double> alpha;
        std::optional<int> serverLayer;
        bool listedByWindowServer = true;
        double contentScale = 1; // pixels per point when captured alone
    };

    void addDisplay(Display display);
    void addWindow(Window window); // front-most first
    void removeDisplay(std::uint32_t id);
    void removeWindow(std::uint32_t id);
    void setWindowServerListMissing(bool missing) { m_windowServerListMissing = missing; }

    // The next requests fail with this error (once per request until cleared).
    void failShareableContent(std::optional<CaptureServiceError> error);
    void failImages(std::optional<CaptureServiceError> error);
    // Fails captures of one window with a service error.
    void failWindow(std::uint32_t id, bool fail);
    // Runs while an image is being taken (a test takes the permission back there).
    void setDuringImage(std::function<void()> action);

    int imageRequests() const { return m_imageRequests; }
    int maximumConcurrentImages() const { return m_maximumConcurrent; }
    std::vector<QSize> requestedSizes() const;

    ShareableContent shareableContent() override;
    std::vector<ScreenDescription> screens() override;
    std::optional<QRectF> displayBounds(std::uint32_t displayID) override;
    std::optional<std::vector<WindowServerEntry>> windowServerList() override;
    QImage captureDisplay(std::uint32_t displayID, QSize pixelSize, const std::vector<std::int32_t>& excludedProcesses) override;
    std::unique_ptr<RegionImageSource> openRegion(std::uint32_t displayID, const QRectF& sourceRect, QSize pixelSize,
        const std::vector<std::int32_t>& excludedProcesses) override;
    WindowFilter windowFilter(const WindowCaptureTarget& target) override;
    QImage captureWindow(const WindowCaptureTarget& target, QSize pixelSize) override;

private:
    QImage takeImage(QSize size, const std::function<void(QImage&)>& paint);
    const Display* display(std::uint32_t id) const;
    QRectF primaryBounds() const;

    mutable std::mutex m_mutex;
    std::vector<Display> m_displays;
    std::vector<Window> m_windows;
    bool m_windowServerListMissing = false;
    std::optional<CaptureServiceError> m_contentFailure;
    std::optional<CaptureServiceError> m_imageFailure;
    std::set<std::uint32_t> m_failingWindows;
    std::function<void()> m_duringImage;
    std::vector<QSize> m_requestedSizes;
    std::atomic<int> m_imageRequests { 0 };
    std::atomic<int> m_concurrent { 0 };
    std::atomic<int> m_maximumConcurrent { 0 };
};

}
