#pragma once

#include <QtGui/QImage>

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kivo {

// One captured image of a region, sized to the region's pixel rectangle.
struct ScreenRegionFrame {
    QImage image;
};

// The hand-over point between a region's producer and its consumer: it holds at
// most one unread frame (a newer frame replaces an unread one) and ends normally
// or with an error.
class ScreenRegionFrameBuffer {
public:
    // Producer side. yield answers false once the consumer has gone.
    bool yield(ScreenRegionFrame frame);
    void finish(std::exception_ptr error = nullptr);
    bool isTerminated() const;

    // Consumer side. next blocks until a frame arrives or the sequence ends (then
    // none, or the ending error is thrown); tryNext never blocks.
    std::optional<ScreenRegionFrame> next();
    std::optional<ScreenRegionFrame> tryNext();
    bool isFinished() const;
    // Called on the producer's thread after each new frame and at the end (a
    // main-thread consumer posts itself a wake-up from there).
    void setAvailabilityHandler(std::function<void()> handler);
    // The consumer stops reading: the producer's next yield reports it.
    void terminate();

private:
    std::optional<ScreenRegionFrame> takeLocked(bool& finished);
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<ScreenRegionFrame> m_pending;
    bool m_finished = false;
    bool m_terminated = false;
    std::exception_ptr m_error;
    std::function<void()> m_handler;
};

// A region's stream of frames. Copies share the stream; when the last copy goes,
// the consumer has stopped reading and the producer ends.
class ScreenRegionStream {
public:
    ScreenRegionStream(std::shared_ptr<ScreenRegionFrameBuffer> frames, std::function<void()> stop);

    ScreenRegionFrameBuffer& frames() const { return *m_frames; }
    // Stops the producer; returns once it has ended, so no frame follows.
    void stop() const;

private:
    struct Reader;
    std::shared_ptr<ScreenRegionFrameBuffer> m_frames;
    std::shared_ptr<Reader> m_reader;
    std::function<void()> m_stopCapture;
};

}
