#pragma once

// What a window shows, read back from the X server as a user would see it:
// a patch of its pixels, and a watch on its own thread and connection that
// notes when a key reached the window and each time the patch changed, so
// that our window and a peer's are timed by the same outside measure.

#include <xcb/xcb.h>

#include <QtCore/QByteArray>
#include <QtCore/QPoint>
#include <QtCore/QSize>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kivo::bench {

// A patch of `window` (none: the screen) as the server holds it now (BGRX bytes), empty when it cannot be read.
inline QByteArray windowPixels(xcb_connection_t* connection, xcb_window_t window, const QPoint& at, const QSize& size)
{
    if (!connection)
        return {};
    if (!window)
        window = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y()),
            static_cast<std::uint16_t>(size.width()), static_cast<std::uint16_t>(size.height()), ~0u),
        nullptr);
    if (!reply)
        return {};
    QByteArray bytes(reinterpret_cast<const char*>(xcb_get_image_data(reply)), xcb_get_image_data_length(reply));
    std::free(reply);
    return bytes;
}

// Whether two BGRX patches show the same picture (the fourth byte is padding;
// a step of 2 is the encoder's and scaler's noise, not a new picture).
inline bool windowSamePixels(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size() || a.isEmpty())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (i % 4 != 3 && std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i]))) > 2)
            return false;
    return true;
}

// Watches a patch of a window from its own thread and X connection (the
// program under measurement keeps its event loop): when the first key press
// reached the window, and each time the patch showed a new picture, looked at
// every millisecond.
class WindowPixelWatch {
public:
    using Clock = std::chrono::steady_clock;
    WindowPixelWatch(xcb_window_t window, const QPoint& at, const QSize& size)
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_window(window)
        , m_at(at)
        , m_size(size)
    {
        if (xcb_connection_has_error(m_connection))
            return;
        // Key presses are reported to every client that asks, beside the window's own.
        const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS;
        xcb_change_window_attributes(m_connection, m_window, XCB_CW_EVENT_MASK, &events);
        xcb_flush(m_connection);
        m_last = windowPixels(m_connection, m_window, m_at, m_size);
        m_thread = std::thread([this] { watch(); });
    }
    ~WindowPixelWatch()
    {
        stop();
        xcb_disconnect(m_connection);
    }
    void stop()
    {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool watching() const { return m_thread.joinable(); }
    std::optional<Clock::time_point> press() const
    {
        std::lock_guard lock(m_mutex);
        return m_press;
    }
    std::vector<Clock::time_point> changes() const
    {
        std::lock_guard lock(m_mutex);
        return m_changes;
    }

private:
    void watch()
    {
        while (!m_stopping) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const auto now = Clock::now();
                std::lock_guard lock(m_mutex);
                if ((event->response_type & 0x7f) == XCB_KEY_PRESS && !m_press)
                    m_press = now;
                std::free(event);
            }
            QByteArray pixels = windowPixels(m_connection, m_window, m_at, m_size);
            const auto now = Clock::now();
            if (!pixels.isEmpty() && !windowSamePixels(pixels, m_last)) {
                std::lock_guard lock(m_mutex);
                m_changes.push_back(now);
                m_last = std::move(pixels);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_window;
    QPoint m_at;
    QSize m_size;
    QByteArray m_last;
    std::thread m_thread;
    std::atomic<bool> m_stopping { false };
    mutable std::mutex m_mutex;
    std::optional<Clock::time_point> m_press;
    std::vector<Clock::time_point> m_changes;
};

// A start of play as the pixels told it: the first new picture after the
// press and the longest stand between new pictures in `span` after it (ms).
struct PixelPlayStart {
    WindowPixelWatch::Clock::time_point press;
    double firstPicture = 0;
    double longestStand = 0;
    int pictures = 0;
};

inline PixelPlayStart pixelPlayStart(WindowPixelWatch::Clock::time_point press, const std::vector<WindowPixelWatch::Clock::time_point>& changes,
    std::chrono::milliseconds span = std::chrono::milliseconds(2400))
{
    PixelPlayStart start;
    start.press = press;
    std::optional<WindowPixelWatch::Clock::time_point> previous;
    for (const auto change : changes) {
        if (change < press || change - press > span)
            continue;
        const double since = std::chrono::duration<double, std::milli>(change - (previous ? *previous : press)).count();
        if (previous)
            start.longestStand = std::max(start.longestStand, since);
        else
            start.firstPicture = since;
        previous = change;
        ++start.pictures;
    }
    // A picture still standing at the span's end stands as long as one between two.
    if (previous)
        start.longestStand = std::max(start.longestStand, std::chrono::duration<double, std::milli>(press + span - *previous).count());
    else
        start.firstPicture = std::chrono::duration<double, std::milli>(span).count();
    return start;
}

}
