#pragma once

#include "KivoVesk/Capture/CaptureService.h"
#include "KivoVesk/Capture/PortalScreenshot.h"
#include "KivoVesk/Capture/WindowCapture.h"

#include <QtCore/QRect>
#include <QtCore/QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>

namespace kivo {

class ScreenCastRegions;

// One output of a Wayland session as the app's screens describe it: its place
// in the desktop's logical layout (points) and its scale.
struct WaylandOutput {
    QString name;
    QRect geometry;
    double scale = 1;
    bool operator==(const WaylandOutput&) const = default;
};

// The capture service of a Wayland session. Wayland shows no client the
// others' pixels or windows: stills come from the desktop's Screenshot
// portal, one picture of the whole desktop cut into one image per output by
// the layout the app's screens report; windows are chosen in the desktop's
// own screenshot picker (captureWithDesktopPicker), since no window list is
// given to clients, so shareableContent lists displays only.
//
// One portal picture serves one freeze: the first display asked for takes
// it, the other displays of the same round are cut from it, and asking for a
// display already served takes a new one. The layout comes from the main
// thread (setOutputs); everything else may run on the capture worker.
class PortalCaptureService final : public CaptureService {
public:
    explicit PortalCaptureService(std::vector<WaylandOutput> outputs, QString busAddress = {});

    // The outputs as the app's screens report them now (main thread), each
    // at the scale of the desktop's own pixels where the desktop tells them.
    static std::vector<WaylandOutput> outputsFromScreens();
    void setOutputs(std::vector<WaylandOutput> outputs);
    std::vector<WaylandOutput> outputs() const;

    // Cuts one desktop picture into one image per output, in the outputs'
    // order, each at its output's geometry times its scale. The picture spans
    // the outputs' bounding box; its pixels per point are read from its width.
    static std::vector<QImage> splitByOutputs(const QImage& desktop, const std::vector<WaylandOutput>& outputs);

    // The desktop's own screenshot picker (a window or an area, as the user
    // chooses there), at the pixels per point of the largest output scale
    // (the picture comes at the desktop's own pixels). The dialog cancelled
    // there throws CaptureError cancelled.
    WindowCapture captureWithDesktopPicker();

    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

    // Region streams (recording, scrolling capture) are screen shares of the
    // desktop's ScreenCast portal, remembered in the app's preferences unless
    // others are set here (tests).
    std::shared_ptr<ScreenCastRegions> regionStreams();
    void setRegionStreams(std::shared_ptr<ScreenCastRegions> regions);

    ShareableContent shareableContent() override;
    std::vector<ScreenDescription> screens() override;
    std::optional<QRectF> displayBounds(std::uint32_t displayID) override;
    std::optional<std::vector<WindowServerEntry>> windowServerList() override;
    QImage captureDisplay(std::uint32_t displayID, QSize pixelSize, const std::vector<std::int32_t>& excludedProcesses) override;
    std::unique_ptr<RegionImageSource> openRegion(std::uint32_t displayID, const QRectF& sourceRect, QSize pixelSize,
        const std::vector<std::int32_t>& excludedProcesses) override;
    WindowFilter windowFilter(const WindowCaptureTarget& target) override;
    QImage captureWindow(const WindowCaptureTarget& target, QSize pixelSize) override;
    // A window share the user picks in the desktop's "Screen Share" dialog,
    // never remembered (each recording of a window asks which one).
    PickedWindowStream openPickedWindow() override;

    // Display ids are the outputs' places in the layout, from 1.
    static std::uint32_t displayIDAt(std::size_t index) { return static_cast<std::uint32_t>(index + 1); }

private:
    // The pixels per point of the largest output scale.
    double largestScale() const;

    struct Freeze {
        std::vector<WaylandOutput> outputs;
        std::vector<QImage> images;
        std::set<std::uint32_t> served;
    };

    PortalScreenshot m_screenshot;
    std::chrono::milliseconds m_timeLimit = std::chrono::minutes(2);
    mutable std::mutex m_mutex;
    std::vector<WaylandOutput> m_outputs;
    std::optional<Freeze> m_freeze;
    std::shared_ptr<ScreenCastRegions> m_regions;
};

}
