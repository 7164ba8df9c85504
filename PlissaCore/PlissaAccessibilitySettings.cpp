/*
 * Holds two process-wide flags and fills them from a reader's answers. The flags are atomics, so
 * they can be read on one thread while another sets them.
 */
#include "PlissaCore/PlissaAccessibilitySettings.h"

#include "PlissaCore/DesktopAccessibilityReader.h"

#include <atomic>

namespace kivo {

namespace {
std::atomic<bool> reduceMotionFlag { false };
std::atomic<bool> reduceTransparencyFlag { false };
}

bool PlissaAccessibilitySettings::reduceMotion()
{
    return reduceMotionFlag.load();
}

void PlissaAccessibilitySettings::setReduceMotion(bool reduce)
{
    reduceMotionFlag.store(reduce);
}

bool PlissaAccessibilitySettings::reduceTransparency()
{
    return reduceTransparencyFlag.load();
}

void PlissaAccessibilitySettings::setReduceTransparency(bool reduce)
{
    reduceTransparencyFlag.store(reduce);
}

void PlissaAccessibilitySettings::loadFromDesktop(const Reader& reader)
{
    const DesktopAccessibilityPreferences preferences = reader();
    // This tests whether there is an answer, not what it is: a reader that answers false switches
    // the flag off, while an empty one leaves it alone.
    if (preferences.reduceMotion)
        setReduceMotion(*preferences.reduceMotion);
    if (preferences.reduceTransparency)
        setReduceTransparency(*preferences.reduceTransparency);
}

void PlissaAccessibilitySettings::loadFromDesktop()
{
    loadFromDesktop([] { return DesktopAccessibilityReader::read(); });
}

}
