/*
 * Moves whole documents between a past stack, the current state and a future stack. Undo and redo
 * shift one document across, leaving the total unchanged, while record pushes the old current
 * state and drops the redo branch.
 */
#include "KivoVesk/VeskHistory.h"

namespace kivo {

VeskHistory::VeskHistory(VeskDocument document)
    : m_current(std::move(document))
{
}

void VeskHistory::record(VeskDocument document)
{
    if (document == m_current)
        return;
    // Makes room before the push: with 100 kept, 100 - 100 + 1 = 1 oldest state goes, and the push
    // brings the count back to 100.
    if (m_past.size() >= limit)
        m_past.erase(m_past.begin(), m_past.begin() + std::ptrdiff_t(m_past.size() - limit + 1));
    m_past.push_back(std::move(m_current));
    m_current = std::move(document);
    m_future.clear();
}

std::optional<VeskDocument> VeskHistory::undo()
{
    if (m_past.empty())
        return std::nullopt;
    VeskDocument previous = std::move(m_past.back());
    m_past.pop_back();
    m_future.push_back(std::move(m_current));
    m_current = std::move(previous);
    return m_current;
}

std::optional<VeskDocument> VeskHistory::redo()
{
    if (m_future.empty())
        return std::nullopt;
    VeskDocument next = std::move(m_future.back());
    m_future.pop_back();
    m_past.push_back(std::move(m_current));
    m_current = std::move(next);
    return m_current;
}

}
