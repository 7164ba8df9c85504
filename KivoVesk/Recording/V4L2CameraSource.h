#pragma once

#include "KivoVesk/Recording/CameraOverlay.h"
#include "Platform/Error.h"

#include <QtCore/QSize>

#include <atomic>
#include <cstdint>
#include <filesystem>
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
    // Opens and sets up the device; throws CameraSourceError.
    explicit V4L2CameraSource(std::filesystem::path device, QSize wanted = QSize(640, 480));
    ~V4L2CameraSource() override;
    V4L2CameraSource(const V4L2CameraSource&) = delete;
    V4L2CameraSource& operator=(const V4L2CameraSource&) = delete;

    // The video capture devices of this machine (/dev/video*), by path.
    static std::vector<std::filesystem::path> devices();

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

    std::filesystem::path m_device;
    int m_fd = -1;
    QSize m_size;
    int m_stride = 0;
    std::vector<Mapping> m_buffers;
    std::atomic<bool> m_running { false };
    std::thread m_thread;
    std::mutex m_mutex;
    std::optional<QImage> m_latest;
};

// One packed YUYV (4:2:2, BT.601 limited range) picture as an RGB image.
QImage imageFromYUYV(const std::uint8_t* data, int width, int height, int stride);

}
