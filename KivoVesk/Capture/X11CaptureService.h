#pragma once

#include "KivoVesk/Capture/CaptureService.h"

#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

namespace kivo {

class Clock;
class FrameBufferPool;

// The capture service of an X11 session, over xcb: RandR monitors are the displays,
// the window manager's client list (EWMH) gives the windows front to back,
// MIT-SHM GetImage takes stills and region frames (plain GetImage where shared
// memory is not offered: a server without the extension, or one on another
// host), and Composite gives one window alone. The X server draws
// no pointer into images it hands out. A still takes the screen as it is (the app
// hides its own windows first: a cut-out would leave a hole in the picture); a
// region stream masks the excluded processes' windows out (transparent) where they
// show, since the scrolling capture's border and HUD stay up while it runs.
//
// Points are pixels divided by the desktop's scale (Xft.dpi / 96, as Qt reads it),
// one scale for every monitor, because X11 has no per-monitor scale of its own.
class X11CaptureService final : public CaptureService {
public:
    // The display named by $DISPLAY, or the given name.
    X11CaptureService();
    explicit X11CaptureService(std::string displayName);
    ~X11CaptureService() override;

    // Whether an X display can be opened now.
    static bool displayOpens(const std::string& displayName = {});

    // Off: every image travels through plain GetImage, as with a remote server.
    void setSharedMemoryAllowed(bool allowed);

    // The shared segment of stills (a band of at most 4 MB they pass through)
    // is kept between captures so that a burst of them pays for it once; after
    // `idle` without a still it goes back to the system, and the next still makes
    // it anew, unless a monitor's still memory is kept (keepStillMemoryFrom).
    // The timer runs on the clock's (main) thread. Without this call the
    // segment is kept for the life of the connection.
    void releaseStillMemoryWhenIdle(Clock& clock, std::chrono::nanoseconds idle);
    // The still of a monitor whose pixels take at least `bytes` keeps its
    // memory (a buffer per monitor of that size, every page in place) through
    // any pause, where smaller ones give theirs back with the segment; a size
    // no monitor has any more gives it back at the next still or
    // prepareStillMemory. Fresh memory after a pause cost a 4K still 4 to 60
    // ms of page faults on the build machine. Without this call none is kept.
    void keepStillMemoryFrom(std::size_t bytes);
    // Makes the kept memory for the monitors as they are now, every page
    // touched, and gives back what was kept for sizes gone. Where there is
    // such memory, the stills' band segment (at most 4 MB) is made too, its
    // pages written by the server once, and kept with it: every still of the
    // connection, the first after a pause too, then reads through shared
    // memory. Blocks for as long as the pages take (a worker's job). The
    // bytes of the stills' buffers held now (the segment's not counted).
    std::size_t prepareStillMemory();
    // The stills' memory of the current connection: buffers made and reused
    // by the pools it keeps now, and the bytes of those free for the next still.
    struct StillMemory {
        long buffersMade = 0;
        long buffersReused = 0;
        std::size_t freeBytes = 0;
    };
    StillMemory stillMemory();
    // Gives the segment of stills back now, unless a still is being taken.
    void releaseStillMemory();
    // The system's id of the segment that stills use now (shmid), none while
    // none is held.
    std::optional<int> stillSegmentID();

    // How the images of the current connection were read: through the shared
    // band segment (stills within a burst or beside kept still memory, region
    // frames) or plain GetImage (otherwise the first stills after a pause,
    // servers that share no memory with us).
    struct ReadCounts {
        long bandSegment = 0;
        long plain = 0;
    };
    ReadCounts readCounts();

    // The expected region's buffers are made and touched on a thread of their
    // own (FrameBufferPool::prepareInBackground), as many as a recording of
    // that size keeps; a later openRegion of that size takes them, another
    // size gives them back.
    void expectRegion(QSize pixels) override;
    void forgetExpectedRegion() override;
    // The expected region's buffers touched so far and free.
    std::size_t expectedFrameBuffersReady();

    ShareableContent shareableContent() override;
    std::vector<ScreenDescription> screens() override;
    std::optional<QRectF> displayBounds(std::uint32_t displayID) override;
    std::optional<std::vector<WindowServerEntry>> windowServerList() override;
    QImage captureDisplay(std::uint32_t displayID, QSize pixelSize, const std::vector<std::int32_t>& excludedProcesses) override;
    std::unique_ptr<RegionImageSource> openRegion(std::uint32_t displayID, const QRectF& sourceRect, QSize pixelSize,
        const std::vector<std::int32_t>& excludedProcesses) override;
    WindowFilter windowFilter(const WindowCaptureTarget& target) override;
    QImage captureWindow(const WindowCaptureTarget& target, QSize pixelSize) override;

    struct Connection;

private:
    std::shared_ptr<Connection> connection();
    std::unique_ptr<FrameBufferPool> takeExpectedFrames(QSize pixels);

    std::string m_displayName;
    bool m_sharedMemoryAllowed = true;
    Clock* m_idleClock = nullptr;
    std::chrono::nanoseconds m_idleRelease {};
    std::size_t m_keptStillBytes = std::numeric_limits<std::size_t>::max();
    std::mutex m_mutex;
    std::shared_ptr<Connection> m_connection;
    std::unique_ptr<FrameBufferPool> m_expectedFrames; // under m_mutex
};

}
