#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRectF>
#include <QtCore/QSize>
#include <QtGui/QImage>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

// One screen stream of the PipeWire server that the desktop's screen-cast portal
// opened for this app, read on a PipeWire thread loop of its own. Frames come in
// shared memory (MemFd or plain memory: no GPU buffers are asked for) in one of
// the 32-bit formats BGRx, BGRA, RGBx or RGBA. The stream keeps the newest frame's
// buffer back from the server (handing the one before back), and a reader copies
// the part it wants out of it only when it asks, so frames nobody takes cost no
// copy. The pointer comes as metadata with the frames, or in empty frames of its
// own when it alone moved.
class PipeWireFrameStream {
public:
    struct Cursor {
        QImage image; // premultiplied ARGB; null while the pointer has no picture
        QPoint hotspot;
        QPoint position; // in the stream's pixels
        std::uint32_t serial = 0; // changes whenever the picture changes
    };

    // fd: the socket OpenPipeWireRemote gave, taken over (closed with the stream).
    // part: what a frame keeps, as fractions of the stream's picture (0 to 1 each).
    // Throws CaptureServiceError when PipeWire cannot be reached.
    PipeWireFrameStream(int fd, std::uint32_t node, QRectF part);
    ~PipeWireFrameStream();
    PipeWireFrameStream(const PipeWireFrameStream&) = delete;
    PipeWireFrameStream& operator=(const PipeWireFrameStream&) = delete;

    // Waits for the first frame; throws CaptureServiceError when the stream fails
    // or ends before it, or nothing comes within `limit`.
    void waitForFirstFrame(std::chrono::milliseconds limit);

    // The part of the newest frame, opaque premultiplied ARGB, the same image (no
    // copy) while no newer frame came. Throws CaptureServiceError once the stream
    // failed or ended (the user stopped sharing the screen).
    QImage latestFrame();

    // Another part of the newest picture (fractions of it, 0 to 1) than the
    // one the frames keep, copied afresh; null before any picture came or
    // when the part lies outside it. Throws as latestFrame() does.
    QImage latestPicturePart(const QRectF& part);

    // The picture's size in pixels as the server and this stream agreed on it;
    // empty before that.
    QSize streamSize() const;
    // The size of the part the newest picture gives (a window's stream may
    // show the window in a part of a larger picture); empty before any came.
    QSize pictureSize() const;
    // The pointer as the newest metadata gave it; none before any came.
    std::optional<Cursor> cursor() const;
    // Frames with a picture the server sent so far.
    long framesReceived() const;
    // When each of the newest pictures (up to keptArrivals) became the
    // newest, oldest first: one that another followed within a frame's time
    // was on show that briefly, whatever reads this stream.
    static constexpr std::size_t keptArrivals = 1024;
    std::vector<std::chrono::steady_clock::time_point> pictureArrivals() const;
    // Waits until `count` pictures came later than `moment`, or at least one
    // did and none has followed it for `quiet`, at most `limit`; false when
    // neither happened by then or the stream failed.
    bool waitForPicturesAfter(std::chrono::steady_clock::time_point moment, std::size_t count, std::chrono::milliseconds quiet,
        std::chrono::milliseconds limit);

    struct Connection;

private:
    std::unique_ptr<Connection> m_connection;
};

}
