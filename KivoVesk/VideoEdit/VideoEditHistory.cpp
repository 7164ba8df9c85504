/*
 * Keeps whole lists on a past and a future stack and moves the current one between them. While a
 * gesture is open, changes go straight into the current list, and only its starting list is pushed
 * when it closes; undo, redo and revert close it first.
 */
#include "KivoVesk/VideoEdit/VideoEditHistory.h"

namespace kivo {

VideoEditHistory::VideoEditHistory(VideoEditList list)
    : m_current(list)
    , m_initial(std::move(list))
{
}

bool VideoEditHistory::canUndo() const
{
    return !m_past.empty() || (m_coalescingStart && !(*m_coalescingStart == m_current));
}

void VideoEditHistory::apply(const std::function<void(VideoEditList&)>& change)
{
    VideoEditList before = m_current;
    change(m_current);
    if (m_current == before)
        return;
    // Must run before the push: with the clean step at 2 and one step undone, 2 > 1 clears the
    // mark, but after the push 2 > 2 would keep it for a different list.
    dropRedoSteps();
    if (!m_coalescingStart)
        m_past.push_back(std::move(before));
}

std::size_t VideoEditHistory::step() const
{
    const bool gestureChanged = m_coalescingStart && !(*m_coalescingStart == m_current);
    return m_past.size() + (gestureChanged ? 1 : 0);
}

void VideoEditHistory::dropRedoSteps()
{
    m_future.clear();
    if (m_cleanStep && *m_cleanStep > m_past.size())
        m_cleanStep.reset();
}

void VideoEditHistory::beginCoalescing()
{
    if (!m_coalescingStart)
        m_coalescingStart = m_current;
}

void VideoEditHistory::endCoalescing()
{
    closeCoalescing();
}

void VideoEditHistory::closeCoalescing()
{
    if (!m_coalescingStart)
        return;
    // A gesture that ends where it began adds no step.
    if (!(*m_coalescingStart == m_current))
        m_past.push_back(*m_coalescingStart);
    m_coalescingStart.reset();
}

void VideoEditHistory::undo()
{
    closeCoalescing();
    if (m_past.empty())
        return;
    m_future.push_back(m_current);
    m_current = m_past.back();
    m_past.pop_back();
}

void VideoEditHistory::redo()
{
    closeCoalescing();
    if (m_future.empty())
        return;
    m_past.push_back(m_current);
    m_current = m_future.back();
    m_future.pop_back();
}

void VideoEditHistory::revertToOriginal()
{
    closeCoalescing();
    if (m_current == m_initial)
        return;
    dropRedoSteps();
    m_past.push_back(m_current);
    m_current = m_initial;
}

}
