#include "KivoVesk/Recording/RecordingCapabilities.h"

#include "KivoVesk/Recording/RecordingEncoder.h"
#include "Platform/DesktopSession.h"
#include "Platform/Log.h"
#include "Platform/StageFolder.h"

#include <QtGui/QImage>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo {

namespace {

const Logger& capabilitiesLog()
{
    static const Logger log("com.kivo.vesk", "recording");
    return log;
}

// Times the software HEVC encoder as a recording runs it (same preset and
// tuning, a movie written to a scratch file) on a screen-like picture that
// changes every frame; pixels a second, 0 when it cannot run. Never throws:
// the timing's failure must not fail the probe, which every recording's start
// asks first.
double capabilitiesTimeSoftwareHEVC()
{
    constexpr int width = 960, height = 540, frames = 8;
    RecordingEncoder::Settings settings;
    settings.width = width;
    settings.height = height;
    settings.options.codec = RecordingCodec::hevc;
    settings.fragmented = false;
    RecordingEncoderProbe softwareOnly = RecordingEncoderProbe::system();
    softwareOnly.renderNodes = [] { return std::vector<std::string> {}; };
    settings.probe = softwareOnly;
    double pixelsPerSecond = 0;
    try {
        // The scratch movie goes into a stage of its own. The temporary folder
        // is every user's: a name another process can foresee (one made of
        // the process id) may be held by another user's file that a probe
        // killed mid-way left there, which refuses ours. A killed probe's
        // stage goes at the next start or with the next probe.
        StageFolder stage(std::filesystem::temp_directory_path(), ".kivo-vesk-encoder-timing-");
        settings.file = stage.path() / "timing.mp4";
        RecordingEncoder encoder(settings);
        QImage picture(width, height, QImage::Format_RGB32);
        const auto began = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            // Bands of text-like detail that move, as a scrolling window does.
            for (int y = 0; y < height; ++y) {
                auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
                for (int x = 0; x < width; ++x)
                    line[x] = ((x + 7 * i) % 23 < 3 || (y + 5 * i) % 17 < 2) ? qRgb(20, 20, 30) : qRgb(240, 240, 235 - (x * y + i) % 40);
            }
            encoder.encodeVideo(picture, i);
        }
        encoder.finish(frames);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        pixelsPerSecond = seconds > 0 ? double(width) * height * frames / seconds : 0;
    } catch (const std::exception& error) {
        capabilitiesLog().info(std::string("libx265 could not be timed, so HEVC is not offered: ") + error.what());
        pixelsPerSecond = 0;
    }
    return pixelsPerSecond;
}

}

bool RecordingCapabilities::hevcKeepsUp(QSize moviePixels, int fps) const
{
    if (hevcEncoder.empty())
        return false;
    if (hevcIsHardware)
        return true;
    const double needed = double(moviePixels.width()) * moviePixels.height() * fps;
    return needed * 1.25 <= softwareHEVCPixelsPerSecond;
}

namespace {

std::atomic<bool> capabilitiesProbed { false };

// The background probe: one thread, the callers waiting for its answer, joined
// when the process ends so that no encoder runs while the libraries unload.
struct CapabilitiesProbeThread {
    std::mutex lock;
    std::thread thread;
    std::vector<std::function<void(const RecordingCapabilities&)>> waiting;
    bool failed = false; // the thread ended without an answer
    ~CapabilitiesProbeThread()
    {
        if (thread.joinable())
            thread.join();
    }
};

CapabilitiesProbeThread& capabilitiesProbeThread()
{
    static CapabilitiesProbeThread probe;
    return probe;
}

}

std::optional<RecordingCapabilities> RecordingCapabilities::ifProbed()
{
    if (!capabilitiesProbed.load())
        return std::nullopt;
    return current();
}

bool RecordingCapabilities::seesClicks()
{
    return !DesktopSession::current().isWayland();
}

RecordingCapabilities RecordingCapabilities::provisional()
{
    RecordingCapabilities capabilities;
    capabilities.supportsMicrophone = true;
    capabilities.supportsClickHighlight = seesClicks();
    capabilities.supportsHEVC = false;
    return capabilities;
}

void RecordingCapabilities::probeInBackground(std::function<void(const RecordingCapabilities&)> done)
{
    if (capabilitiesProbed.load()) {
        if (done)
            done(current());
        return;
    }
    CapabilitiesProbeThread& probe = capabilitiesProbeThread();
    std::lock_guard guard(probe.lock);
    if (capabilitiesProbed.load()) {
        if (done)
            done(current());
        return;
    }
    if (probe.failed) {
        // Not probed again in the background: a recording's start asks again.
        if (done)
            done(provisional());
        return;
    }
    if (done)
        probe.waiting.push_back(std::move(done));
    if (probe.thread.joinable())
        return; // running: it answers every waiter when it ends
    probe.thread = std::thread([&probe] {
        // What leaves this thread ends the app: a probe that fails is
        // answered with what every machine has.
        std::optional<RecordingCapabilities> probed;
        try {
            probed = current();
        } catch (const std::exception& error) {
            capabilitiesLog().error(std::string("The recording capabilities could not be probed: ") + error.what());
        } catch (...) {
            capabilitiesLog().error("The recording capabilities could not be probed");
        }
        const RecordingCapabilities answer = probed.value_or(provisional());
        std::vector<std::function<void(const RecordingCapabilities&)>> waiting;
        {
            std::lock_guard inner(probe.lock);
            probe.failed = !probed;
            waiting.swap(probe.waiting);
        }
        for (auto& callback : waiting)
            callback(answer);
    });
}

RecordingCapabilities RecordingCapabilities::current()
{
    static const RecordingCapabilities probed = [] {
        RecordingCapabilities capabilities;
        capabilities.supportsMicrophone = true;
        capabilities.supportsClickHighlight = seesClicks();
        capabilities.h264Encoder = RecordingEncoder::usableVideoEncoder(RecordingCodec::h264);
        capabilities.hevcEncoder = RecordingEncoder::usableVideoEncoder(RecordingCodec::hevc);
        capabilities.hevcIsHardware = capabilities.hevcEncoder == "hevc_vaapi";
        if (!capabilities.hevcEncoder.empty() && !capabilities.hevcIsHardware)
            capabilities.softwareHEVCPixelsPerSecond = capabilitiesTimeSoftwareHEVC();
        capabilities.supportsHEVC = capabilities.hevcKeepsUp(hevcReferenceSize(), hevcReferenceRate);
        return capabilities;
    }();
    capabilitiesProbed.store(true);
    return probed;
}

}
