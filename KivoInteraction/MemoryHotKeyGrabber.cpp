/*
 * Keeps the grabbed combinations in a set, so a press reaches the handler only between grab and
 * ungrab.
 */
#include "KivoInteraction/MemoryHotKeyGrabber.h"

namespace kivo {

bool MemoryHotKeyGrabber::grab(const HotKey& key)
{
    ++m_grabCalls;
    // Set on each call, so a successful grab clears an earlier refusal.
    m_lastRefusedHeld = m_heldElsewhere.count(key) != 0;
    if (m_lastRefusedHeld)
        return false;
    m_grabbed.insert(key);
    return true;
}

void MemoryHotKeyGrabber::ungrab(const HotKey& key)
{
    ++m_ungrabCalls;
    m_grabbed.erase(key);
}

bool MemoryHotKeyGrabber::press(const HotKey& key)
{
    if (!m_grabbed.count(key) || !m_handler)
        return false;
    m_handler(key);
    return true;
}

}
