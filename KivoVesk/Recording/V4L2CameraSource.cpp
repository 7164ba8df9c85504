/*
 * Negotiates packed YUYV with a V4L2 device, maps its driver buffers and turns filled ones into
 * RGB images. The constructor does the setup, start() queues the buffers and launches the thread
 * of run(), and stop() joins it before the stream is switched off. Each good frame goes from poll
 * and dequeue through imageFromYUYV() into m_latest, which m_mutex guards and currentFrame()
 * copies out. m_running is the thread's only stop signal, so teardown needs the join before
 * mappings and descriptor go.
 */
#include "KivoVesk/Recording/V4L2CameraSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kivo {

namespace {

// Repeats a call that a signal interrupted. Any other failure comes back with errno untouched,
// which cameraFailure() prints and run() compares with EAGAIN.
int retryingIoctl(int fd, unsigned long request, void* argument)
{
    int result;
    do
        result = ::ioctl(fd, request, argument);
    while (result < 0 && errno == EINTR);
    return result;
}

// Reads errno for the reason, so it has to be called before anything else can overwrite it. Only
// the last path component is shown: /dev/video0 becomes "video0".
[[noreturn]] void cameraFailure(const std::filesystem::path& device, const std::string& what)
{
    throw CameraSourceError("The camera " + device.filename().string() + " cannot be used: " + what + " (" + std::strerror(errno) + ").");
}

// The zeroed start matters because the kernel reads these fields. The index selects a buffer for
// query and queue calls; when dequeuing, the driver fills it in, so run() leaves the default.
v4l2_buffer mappedCaptureBuffer(std::uint32_t index = 0)
{
    v4l2_buffer buffer {};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    return buffer;
}

std::uint8_t clampedByte(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

}

QImage imageFromYUYV(const std::uint8_t* data, int width, int height, int stride)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = data + static_cast<std::size_t>(y) * stride;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Two neighbouring pixels share four bytes, Y0 U Y1 V. For x = 5 the group starts at
            // byte 8, luma is byte 10, and U and V are bytes 9 and 11.
            const std::uint8_t* pair = row + (x / 2) * 4;
            // Fixed-point arithmetic scaled by 256, where 298 stretches the luma range 16...235 to
            // 0...255: 235 gives 298 * 219 = 65262, and (65262 + 128) >> 8 is 255. Adding 128
            // rounds to nearest.
            const int luma = 298 * (pair[(x % 2) * 2] - 16);
            const int u = pair[1] - 128;
            const int v = pair[3] - 128;
            // Strong chroma can push a channel below 0 or above 255, so each is clamped before it
            // is narrowed to a byte, where it would otherwise wrap.
            out[x] = qRgb(clampedByte((luma + 409 * v + 128) >> 8), clampedByte((luma - 100 * u - 208 * v + 128) >> 8),
                clampedByte((luma + 516 * u + 128) >> 8));
        }
    }
    return image;
}

std::vector<std::filesystem::path> V4L2CameraSource::devices()
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // With the error code, a /dev that cannot be opened yields an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("video", 0) != 0)
            continue;
        int fd = ::open(entry.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability capability {};
        if (retryingIoctl(fd, VIDIOC_QUERYCAP, &capability) == 0) {
            // A driver may serve several nodes. `capabilities` describes the whole device,
            // `device_caps` this node alone, so the latter is preferred where the driver fills it
            // in; a metadata node would otherwise pass as a camera.
            const auto caps = capability.capabilities & V4L2_CAP_DEVICE_CAPS ? capability.device_caps : capability.capabilities;
            if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING))
                found.push_back(entry.path());
        }
        ::close(fd);
    }
    // Directory order is unspecified. Paths sort as text, so video10 comes before video2.
    std::sort(found.begin(), found.end());
    return found;
}

bool cameraFrameIntervalsOffer(const std::vector<CameraFrameInterval>& intervals, int framesPerSecond)
{
    if (framesPerSecond <= 0)
        return false;
    // minimum <= 1/fps <= maximum, compared as cross products to stay exact.
    const auto fps = static_cast<std::uint64_t>(framesPerSecond);
    return std::any_of(intervals.begin(), intervals.end(), [fps](const CameraFrameInterval& interval) {
        // A zero denominator is no valid period and would satisfy the minimum or maximum test
        // wrongly.
        if (interval.minimumDenominator == 0 || interval.maximumDenominator == 0)
            return false;
        // Widening to 64 bits keeps the products from overflowing. At 30 fps, 1/30 passes both
        // tests (30 <= 30 and 30 >= 30), while 1001/30000 fails the first, as 30030 > 30000.
        const bool atLeastMinimum = std::uint64_t(interval.minimumNumerator) * fps <= interval.minimumDenominator;
        const bool atMostMaximum = std::uint64_t(interval.maximumNumerator) * fps >= interval.maximumDenominator;
        return atLeastMinimum && atMostMaximum;
    });
}

V4L2CameraSource::V4L2CameraSource(std::filesystem::path device, QSize wanted, int framesPerSecond)
    : m_device(std::move(device))
{
    m_fd = ::open(m_device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        cameraFailure(m_device, "it cannot be opened");
    // A constructor that throws gets no destructor call, so the handler below releases whatever
    // mappings exist and the descriptor before passing the exception on.
    try {
        v4l2_format format {};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = static_cast<std::uint32_t>(wanted.width());
        format.fmt.pix.height = static_cast<std::uint32_t>(wanted.height());
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
        format.fmt.pix.field = V4L2_FIELD_NONE;
        if (retryingIoctl(m_fd, VIDIOC_S_FMT, &format) < 0)
            cameraFailure(m_device, "it refuses a picture format");
        // The driver may answer successfully with another format than the one requested. errno is
        // then stale, so it is set for the message.
        if (format.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV) {
            errno = EINVAL;
            cameraFailure(m_device, "it offers no YUYV pictures");
        }
        // The size is the driver's answer, not the wish, and has to be stored before
        // setFrameRate(), which lists intervals for it.
        m_size = QSize(static_cast<int>(format.fmt.pix.width), static_cast<int>(format.fmt.pix.height));
        // Rows may be padded, but never count as shorter than two bytes a pixel: 640 pixels give
        // at least 1280.
        m_stride = static_cast<int>(std::max(format.fmt.pix.bytesperline, format.fmt.pix.width * 2));
        setFrameRate(framesPerSecond);
        v4l2_requestbuffers request {};
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        // The driver may grant another number of buffers than four; the loop below follows the
        // granted count.
        if (retryingIoctl(m_fd, VIDIOC_REQBUFS, &request) < 0 || request.count < 2)
            cameraFailure(m_device, "it gives no frame buffers");
        for (std::uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer buffer = mappedCaptureBuffer(i);
            if (retryingIoctl(m_fd, VIDIOC_QUERYBUF, &buffer) < 0)
                cameraFailure(m_device, "a frame buffer cannot be queried");
            void* start = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buffer.m.offset);
            if (start == MAP_FAILED)
                cameraFailure(m_device, "a frame buffer cannot be mapped");
            m_buffers.push_back({ start, buffer.length });
        }
    } catch (...) {
        for (const Mapping& mapping : m_buffers)
            ::munmap(mapping.start, mapping.length);
        ::close(m_fd);
        throw;
    }
}

void V4L2CameraSource::setFrameRate(int framesPerSecond)
{
    std::vector<CameraFrameInterval> intervals;
    v4l2_frmivalenum offered {};
    offered.pixel_format = V4L2_PIX_FMT_YUYV;
    offered.width = static_cast<std::uint32_t>(m_size.width());
    offered.height = static_cast<std::uint32_t>(m_size.height());
    // The index limit ends the listing even for a driver that never reports its end. No entries at
    // all means the rate is left alone.
    for (offered.index = 0; offered.index < 64 && retryingIoctl(m_fd, VIDIOC_ENUM_FRAMEINTERVALS, &offered) == 0; ++offered.index) {
        if (offered.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            const auto& d = offered.discrete;
            intervals.push_back({ d.numerator, d.denominator, d.numerator, d.denominator });
        } else {
            const auto& s = offered.stepwise;
            intervals.push_back({ s.min.numerator, s.min.denominator, s.max.numerator, s.max.denominator });
            break; // a range is the only entry
        }
    }
    if (!cameraFrameIntervalsOffer(intervals, framesPerSecond))
        return;
    v4l2_streamparm parameters {};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The current parameters are read first so that the later set call changes only the period,
    // and only on a device that says its period can be set.
    if (retryingIoctl(m_fd, VIDIOC_G_PARM, &parameters) < 0 || !(parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME))
        return;
    parameters.parm.capture.timeperframe = { 1, static_cast<std::uint32_t>(framesPerSecond) };
    // A device that refuses keeps its own rate; the camera still runs.
    retryingIoctl(m_fd, VIDIOC_S_PARM, &parameters);
}

V4L2CameraSource::~V4L2CameraSource()
{
    // The reading thread uses both the mappings and the descriptor, so it has to be finished
    // before they are released.
    stop();
    for (const Mapping& mapping : m_buffers)
        ::munmap(mapping.start, mapping.length);
    ::close(m_fd);
}

void V4L2CameraSource::start()
{
    if (m_running)
        return;
    // The driver can fill only queued buffers, so all are handed over before streaming starts.
    for (std::uint32_t i = 0; i < m_buffers.size(); ++i) {
        v4l2_buffer buffer = mappedCaptureBuffer(i);
        if (retryingIoctl(m_fd, VIDIOC_QBUF, &buffer) < 0)
            cameraFailure(m_device, "a frame buffer cannot be queued");
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (retryingIoctl(m_fd, VIDIOC_STREAMON, &type) < 0)
        cameraFailure(m_device, "it does not start streaming");
    // Set before the thread exists; otherwise run() could see false and return at once.
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void V4L2CameraSource::stop()
{
    // The exchange lets one caller alone do the join. After a lost device m_running is still true,
    // so the finished thread is joined here too. Because of the join, this must not be called on
    // the reading thread, which includes the lost handler.
    if (!m_running.exchange(false))
        return;
    if (m_thread.joinable())
        m_thread.join();
    // Switching the stream off also takes back all queued buffers, so a later start() can queue
    // them again.
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    retryingIoctl(m_fd, VIDIOC_STREAMOFF, &type);
}

std::optional<QImage> V4L2CameraSource::currentFrame()
{
    std::lock_guard lock(m_mutex);
    // The copy shares its pixels with m_latest; run() replaces that image and never writes into
    // it, so a taken frame stays unchanged.
    return m_latest;
}

void V4L2CameraSource::lose()
{
    {
        // The lock ends before the handler runs, so the handler may call currentFrame() without
        // deadlock.
        std::lock_guard lock(m_mutex);
        m_latest.reset();
    }
    if (m_lost)
        m_lost();
}

void V4L2CameraSource::run()
{
    while (m_running) {
        pollfd ready { m_fd, POLLIN, 0 };
        // A short wait, so stop is never held up by a camera that went quiet.
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        v4l2_buffer buffer = mappedCaptureBuffer();
        if (retryingIoctl(m_fd, VIDIOC_DQBUF, &buffer) < 0) {
            // The descriptor is non-blocking, so a wakeup without a finished buffer is no failure.
            if (errno == EAGAIN)
                continue;
            // Unplugged (ENODEV) or failing: a frozen last picture would pass
            // for a live camera, so it goes, and whoever runs the camera hears.
            lose();
            return;
        }
        const Mapping& mapping = m_buffers[buffer.index];
        const std::size_t needed = static_cast<std::size_t>(m_stride) * m_size.height();
        // Damaged or short frames are skipped, keeping the previous picture, but still go back to
        // the driver. At 640 x 480 with a stride of 1280, 614400 bytes are needed.
        if (!(buffer.flags & V4L2_BUF_FLAG_ERROR) && buffer.bytesused >= needed && mapping.length >= needed) {
            // Converted before the lock is taken, so readers wait only for the move.
            QImage frame = imageFromYUYV(static_cast<const std::uint8_t*>(mapping.start), m_size.width(), m_size.height(), m_stride);
            std::lock_guard lock(m_mutex);
            m_latest = std::move(frame);
        }
        // Requeued only after conversion, since the driver may overwrite the buffer from here on.
        retryingIoctl(m_fd, VIDIOC_QBUF, &buffer);
    }
}

}
