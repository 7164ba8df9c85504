#pragma once

#include "KivoVesk/Capture/CaptureService.h"
#include "KivoVesk/Capture/ScreenRegionSampler.h"
#include "KivoVesk/Capture/ScreenRegionStreaming.h"
#include "KivoVesk/Capture/WindowCaptureDescriptor.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kivo {

// The program's screen capture engine over a desktop capture service. It keeps no
// state between calls: each operation checks the permission, asks the service for
// what is on screen now, and checks the permission again after every image, so a
// grant taken back mid-capture never lets an image out.
class ScreenCapturer final : public ScreenRegionStreaming {
public:
    // True when the app may record the screen now. Called from the capturing
    // thread, so it must be safe to call from any thread.
    using Permission = std::function<bool()>;

    ScreenCapturer(Permission permission, std::shared_ptr<CaptureService> service);
    // The process whose windows never appear in an image; this process unless a test says otherwise.
    ScreenCapturer(Permission permission, std::shared_ptr<CaptureService> service, std::int32_t ownProcessID);

    std::vector<DisplayCapture> captureDisplays() override;
    WindowCapture captureWindow(std::uint32_t windowID) override;
    std::vector<CapturableWindow> windows() override;
    WindowCaptureSnapshot windowSnapshot() override;
    ScreenRegionStream regionStream(const DisplayCapture& display, const ScreenCaptureRegion& region) override;

    // The region stream's pacing clock and rate log; tests replace them.
    void setRegionPacing(ScreenRegionSampler::PacingClock* clock, ScreenRegionSampler::RateLog log);

private:
    class WindowSource;

    ShareableContent shareableContent() const;
    [[noreturn]] void rethrowMapped(std::exception_ptr error) const;
    QImage captureImage(const std::function<QImage()>& request) const;
    std::vector<CapturableWindow> windowList(const ShareableContent& content) const;
    std::vector<std::int32_t> ownProcesses(const ShareableContent& content) const;

    Permission m_permission;
    std::shared_ptr<CaptureService> m_service;
    std::int32_t m_ownProcessID;
    ScreenRegionSampler::PacingClock* m_pacing = nullptr;
    std::optional<ScreenRegionSampler::RateLog> m_rateLog;
};

}
