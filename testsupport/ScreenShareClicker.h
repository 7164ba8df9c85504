#pragma once

#include <QtCore/QPointF>
#include <QtCore/QSize>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo::test {

// Where GNOME 43 puts the parts of its "Screen Share" dialog: centred on the
// monitor, Cancel and Share at the title's ends, and under the title the
// monitor list (with its "Remember this selection" box) of a screen share, or
// the window list of a window share (its first row).
struct ScreenShareDialog {
    QPointF monitorRow;
    QPointF firstWindowRow;
    QPointF share;
    QPointF cancel;

    static ScreenShareDialog on(QSize monitor)
    {
        const QPointF centre(monitor.width() / 2.0, monitor.height() / 2.0);
        return { centre + QPointF(0, 41), centre + QPointF(0, 2), centre + QPointF(212, -111), centre + QPointF(-210, -111) };
    }
};

// Answers the desktop's "Screen Share" dialog as a user would, from a thread of
// its own so that the main thread (the counter window's) never waits on it:
// clicks the given places every half second until stopped, since the dialog
// comes up when it will and a first click may only bring the desktop out of its
// overview.
class ScreenShareClicker {
public:
    explicit ScreenShareClicker(std::vector<QPointF> places);
    ~ScreenShareClicker();
    ScreenShareClicker(const ScreenShareClicker&) = delete;
    ScreenShareClicker& operator=(const ScreenShareClicker&) = delete;

    // Why the clicks could not be made; empty while they could.
    std::string failure() const;

private:
    std::atomic<bool> m_running { true };
    mutable std::mutex m_mutex;
    std::string m_failure;
    std::thread m_thread;
};

}
