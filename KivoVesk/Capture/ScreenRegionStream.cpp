/*
 * Passes frames from a producer thread to a consumer through a single slot guarded by one mutex.
 * Yielding fills or overwrites the slot and finishing records the end; both then wake blocked
 * readers and call the handler. A waiting frame is taken before the end is reported, so the last
 * one is not lost to a finish. When the last copy of a stream goes, the shared reader terminates
 * the buffer and the next yield is refused.
 */
#include "KivoVesk/Capture/ScreenRegionStream.h"

namespace kivo {

bool ScreenRegionFrameBuffer::yield(ScreenRegionFrame frame)
{
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        if (m_terminated || m_finished)
            return false;
        m_pending = std::move(frame);
        // Copied under the lock but called after it is released, so a handler may read from this
        // buffer without deadlocking on the mutex.
        handler = m_handler;
    }
    m_changed.notify_all();
    if (handler)
        handler();
    return true;
}

void ScreenRegionFrameBuffer::finish(std::exception_ptr error)
{
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        // The first ending wins: a later call cannot replace its error or call the handler again.
        if (m_finished)
            return;
        m_finished = true;
        m_error = error;
        handler = m_handler;
    }
    m_changed.notify_all();
    if (handler)
        handler();
}

bool ScreenRegionFrameBuffer::isTerminated() const
{
    std::lock_guard lock(m_mutex);
    return m_terminated;
}

// The caller must hold the mutex.
std::optional<ScreenRegionFrame> ScreenRegionFrameBuffer::takeLocked(bool& finished)
{
    finished = false;
    if (m_pending) {
        std::optional<ScreenRegionFrame> frame = std::move(m_pending);
        // A moved-from optional still counts as holding a value; without the reset, next would not
        // wait for a new frame.
        m_pending.reset();
        return frame;
    }
    if (m_finished) {
        finished = true;
        if (m_error) {
            // The error is delivered once; afterwards the sequence simply ends.
            std::exception_ptr error = m_error;
            m_error = nullptr;
            std::rethrow_exception(error);
        }
    }
    return std::nullopt;
}

std::optional<ScreenRegionFrame> ScreenRegionFrameBuffer::next()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_pending || m_finished; });
    bool finished = false;
    return takeLocked(finished);
}

std::optional<ScreenRegionFrame> ScreenRegionFrameBuffer::tryNext()
{
    std::lock_guard lock(m_mutex);
    bool finished = false;
    return takeLocked(finished);
}

bool ScreenRegionFrameBuffer::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished && !m_pending;
}

void ScreenRegionFrameBuffer::setAvailabilityHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    // Installing a handler does not announce a frame that is already waiting.
    m_handler = std::move(handler);
}

void ScreenRegionFrameBuffer::terminate()
{
    {
        std::lock_guard lock(m_mutex);
        m_terminated = true;
        m_pending.reset();
    }
    m_changed.notify_all();
}

// Lives as long as some copy of the stream: its end tells the producer that nobody reads.
struct ScreenRegionStream::Reader {
    std::shared_ptr<ScreenRegionFrameBuffer> frames;
    ~Reader() { frames->terminate(); }
};

// The reader is built from the member, as the parameter has been moved from by then; this relies
// on m_frames being declared before m_reader.
ScreenRegionStream::ScreenRegionStream(std::shared_ptr<ScreenRegionFrameBuffer> frames, std::function<void()> stop)
    : m_frames(std::move(frames))
    , m_reader(new Reader { m_frames })
    , m_stopCapture(std::move(stop))
{
}

void ScreenRegionStream::stop() const
{
    if (m_stopCapture)
        m_stopCapture();
}

}
