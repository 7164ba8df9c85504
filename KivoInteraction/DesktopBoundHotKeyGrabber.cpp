/*
 * Looks the key up in the set of bound keys, and logs the answer only when it is the key's first
 * or differs from the last one.
 */
#include "KivoInteraction/DesktopBoundHotKeyGrabber.h"

#include "Platform/Log.h"

#include <string>

namespace kivo {

bool DesktopBoundHotKeyGrabber::grab(const HotKey& key)
{
    // With no source set, the answer is false.
    const bool bound = m_boundKeys && m_boundKeys().count(key) != 0;
    const auto logged = m_logged.find(key);
    if (logged != m_logged.end() && logged->second == bound)
        return bound;
    m_logged[key] = bound;
    static const Logger logger("org.kivo.KivoInteraction", "HotKeys");
    logger.info("Hotkey read from the desktop's shortcuts key=" + std::to_string(key.keyCode)
        + " modifiers=" + std::to_string(key.modifiers) + " bound=" + (bound ? "1" : "0"));
    return bound;
}

}
