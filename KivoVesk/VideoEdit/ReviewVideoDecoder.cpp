#include "KivoVesk/VideoEdit/ReviewVideoDecoder.h"

#include "KivoVesk/VideoEdit/ReviewPlaybackClock.h"

#include <chrono>
#include <cmath>

namespace kivo {

namespace {

// Reading on is cheaper than a seek for steps forward up to this far.
constexpr double reviewDecoderReadAhead = 1.0;
// Frame times compare with this much room for rounding.
constexpr double reviewDecoderSlack = 1e-6;
// Pictures decoded at once: a seek decodes up to a key frame interval (2 s of
// our recordings) to reach its frame.
constexpr int reviewDecoderThreads = 3;
// The longest wait before a waiting decoder looks at its orders again.
constexpr auto reviewDecoderPoll = std::chrono::milliseconds(4);

}

ReviewVideoDecoder::ReviewVideoDecoder(std::filesystem::path source, ReviewPlaybackClock& clock, Deliver deliver, Fail fail)
    : m_source(std::move(source))
    , m_clock(clock)
    , m_deliver(std::move(deliver))
    , m_fail(std::move(fail))
{
    m_thread = std::thread([this] { run(); });
}

ReviewVideoDecoder::~ReviewVideoDecoder()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void ReviewVideoDecoder::show(double seconds, std::uint64_t order)
{
    {
        std::lock_guard lock(m_mutex);
        m_order = Order { Task::show, seconds, order };
        m_latest = order;
    }
    m_changed.notify_all();
}

void ReviewVideoDecoder::play(std::uint64_t order)
{
    {
        std::lock_guard lock(m_mutex);
        m_order = Order { Task::play, 0, order };
        m_latest = order;
    }
    m_changed.notify_all();
}

void ReviewVideoDecoder::setComposition(std::shared_ptr<const VideoPlaybackComposition> composition)
{
    std::lock_guard lock(m_mutex);
    m_composition = std::move(composition);
}

std::uint64_t ReviewVideoDecoder::droppedFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

bool ReviewVideoDecoder::stillCurrent(std::uint64_t number)
{
    std::lock_guard lock(m_mutex);
    return !m_quit && !m_order && m_latest == number;
}

void ReviewVideoDecoder::run()
{
    while (true) {
        Order order;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_quit || m_order; });
            if (m_quit)
                return;
            order = *m_order;
            m_order.reset();
        }
        if (order.task == Task::idle)
            continue;
        try {
            if (!m_reader)
                m_reader = std::make_unique<MovieFrameReader>(m_source, MovieFrameReader::Kind::video, reviewDecoderThreads);
            if (order.task == Task::show) {
                moveTo(order.seconds);
                const auto& shown = m_current ? m_current : m_next;
                if (shown)
                    m_deliver(Frame { composed(*shown), shown->time, order.number, true });
                else
                    m_deliver(Frame { QImage(), order.seconds, order.number, true });
            } else {
                playFrom(order.number);
            }
        } catch (const std::exception& error) {
            // The reader is left where the failure found it; the next order starts afresh.
            m_reader.reset();
            m_current.reset();
            m_next.reset();
            m_fail(error.what(), order.number);
        }
    }
}

void ReviewVideoDecoder::moveTo(double seconds)
{
    const auto* shown = m_current ? &*m_current : m_next ? &*m_next : nullptr;
    if (!shown || seconds < shown->time - reviewDecoderSlack || seconds > shown->time + reviewDecoderReadAhead) {
        // From the key frame before the time, decoding only: the two pictures
        // around the time are the only ones converted.
        m_reader->seek(std::max(0.0, seconds));
        m_current.reset();
        m_next.reset();
        std::optional<double> before;
        while (auto time = m_reader->decodeVideo()) {
            if (*time > seconds + reviewDecoderSlack) {
                if (before)
                    m_current = m_reader->decodedVideo(true);
                m_next = m_reader->decodedVideo();
                return;
            }
            if (before && *time > *before)
                m_frameLength = *time - *before;
            before = time;
        }
        // The pictures ended at or before the time: the last one shows.
        m_current = m_reader->decodedVideo();
        return;
    }
    while (m_next && m_next->time <= seconds + reviewDecoderSlack) {
        if (m_current && m_next->time > m_current->time)
            m_frameLength = m_next->time - m_current->time;
        m_current = std::move(m_next);
        m_next = m_reader->nextVideo();
    }
}

void ReviewVideoDecoder::playFrom(std::uint64_t number)
{
    while (m_next && stillCurrent(number)) {
        const double due = m_next->time;
        if (m_current && due > m_current->time)
            m_frameLength = due - m_current->time;
        // A frame whose successor is already due is passed over unseen.
        const bool late = m_clock.now() > due + m_frameLength;
        QImage picture = late ? QImage() : composed(*m_next);
        while (stillCurrent(number) && m_clock.now() < due - reviewDecoderSlack) {
            const double wait = due - m_clock.now();
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, std::min<std::chrono::nanoseconds>(reviewDecoderPoll,
                                         std::chrono::nanoseconds(static_cast<std::int64_t>(std::max(0.0, wait) * 1e9))));
        }
        if (!stillCurrent(number))
            return;
        m_current = std::move(m_next);
        if (late) {
            std::lock_guard lock(m_mutex);
            ++m_dropped;
        } else {
            m_deliver(Frame { std::move(picture), m_current->time, number, false });
        }
        m_next = m_reader->nextVideo();
    }
}

QImage ReviewVideoDecoder::composed(const MovieFrameReader::VideoFrame& frame)
{
    std::shared_ptr<const VideoPlaybackComposition> composition;
    {
        std::lock_guard lock(m_mutex);
        composition = m_composition;
    }
    if (!composition)
        return frame.image;
    return composition->frame(frame.image, MediaTime::fromSeconds(frame.time, 600000));
}

}
