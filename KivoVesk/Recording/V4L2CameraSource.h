#pragma once

#include "KivoVesk/Recording/CameraOverlay.h"
#include "Platform/Error.h"

#include <QtCore/QSize>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kivo {

// A camera that cannot be opened or read; the message names the device and the reason.
class CameraSourceError : public Error {
public:
    using Error::Error;
};

// A V4L2 camera as the bubble's frame source: asks the device for packed YUYV
// near the wanted size, reads frames through memory-mapped buffers on a thread
// of its own, and keeps the latest as an image for any thread to take.
class V4L2CameraSource final : public CameraFrameSource {
public:
    // Opens and sets up the device; throws CameraSourceError. The device is
    // asked for `framesPerSecond` only when its picture size offers that rate;
    // otherwise it keeps its own.
    explicit V4L2CameraSource(std::filesystem::path device, QSize wanted = QSize(640, 480), int framesPerSecond = 30);
    ~V4L2CameraSource() override;
    V4L2CameraSource(const V4L2CameraSource&) = delete;
    V4L2CameraSource& operator=(const V4L2CameraSource&) = delete;

    // The video capture devices of this machine (/dev/video*), by path.
    static std::vector<std::filesystem::path> devices();

    // Called once, on the reading thread, when the device goes away (unplugged
    // or failing): the latest frame is dropped first. Set it before start().
    void setLostHandler(std::function<void()> handler) { m_lost = std::move(handler); }

    // Starts streaming; throws CameraSourceError.
    void start();
    void stop();
    QSize frameSize() const { return m_size; }
    std::optional<QImage> currentFrame() override;

private:
    struct Mapping {
        void* start = nullptr;
        std::size_t length = 0;
    };

    void run();
    void setFrameRate(int framesPerSecond);
    void lose();

    std::filesystem::path m_device;
    int m_fd = -1;
    QSize m_size;
    int m_stride = 0;
    std::vector<Mapping> m_buffers;
    std::atomic<bool> m_running { false };
    std::thread m_thread;
    std::mutex m_mutex;
    std::optional<QImage> m_latest;
    std::function<void()> m_lost;
};

// One frame interval a device offers for a picture size: a single period, or
// every period from `minimum` to `maximum` (in seconds, as fractions).
struct CameraFrameInterval {
    std::uint32_t minimumNumerator = 0, minimumDenominator = 1;
    std::uint32_t maximumNumerator = 0, maximumDenominator = 1;
};

// Whether any of the offered intervals includes 1/framesPerSecond s.
bool cameraFrameIntervalsOffer(const std::vector<CameraFrameInterval>& intervals, int framesPerSecond);

// One packed YUYV (4:2:2, BT.601 limited range) picture as an RGB image.
QImage imageFromYUYV(const std::uint8_t* data, int width, int height, int stride);

}
