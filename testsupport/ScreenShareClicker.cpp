/*
 * A thread clicks the given places in order, round after round, until the destructor clears the
 * flag or a click fails; a failed click stores its reason and ends the thread for good.
 */
#include "testsupport/ScreenShareClicker.h"

#include "testsupport/GnomeRemoteInput.h"

#include <chrono>

namespace kivo::test {

ScreenShareClicker::ScreenShareClicker(std::vector<QPointF> places)
    : m_thread([this, places = std::move(places)] {
        GnomeRemoteInput pointer;
        while (m_running) {
            for (const QPointF& place : places) {
                if (!pointer.click(place)) {
                    std::lock_guard lock(m_mutex);
                    m_failure = pointer.failure().empty() ? std::string("no remote desktop session") : pointer.failure();
                    return;
                }
            }
            // Ten waits of 50 ms make the half second between rounds, and reading the flag at each
            // lets the destructor's join return sooner.
            for (int waited = 0; waited < 10 && m_running; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    })
{
}

ScreenShareClicker::~ScreenShareClicker()
{
    m_running = false;
    m_thread.join();
}

std::string ScreenShareClicker::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

}
