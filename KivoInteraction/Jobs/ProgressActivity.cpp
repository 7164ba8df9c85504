/*
 * Compares what is wanted with what is running, and calls a start or stop callback only on a
 * change.
 */
#include "KivoInteraction/Jobs/ProgressActivity.h"

namespace kivo {

ProgressActivity::ProgressActivity(Callback startClock, Callback stopClock, Callback startPointer, Callback stopPointer, Callback refresh)
    : m_startClock(std::move(startClock))
    , m_stopClock(std::move(stopClock))
    , m_startPointer(std::move(startPointer))
    , m_stopPointer(std::move(stopPointer))
    , m_refresh(std::move(refresh))
{
}

void ProgressActivity::update(bool clock, bool pointer)
{
    const bool clockWanted = clock || pointer;
    if (clockWanted != m_clockActive) {
        // Stored before the callback runs, so a callback asking clockActive() gets the new state.
        m_clockActive = clockWanted;
        (clockWanted ? m_startClock : m_stopClock)();
    }
    if (pointer != m_pointerActive) {
        m_pointerActive = pointer;
        (pointer ? m_startPointer : m_stopPointer)();
    }
    // Runs on each update, changed or not.
    m_refresh();
}

}
