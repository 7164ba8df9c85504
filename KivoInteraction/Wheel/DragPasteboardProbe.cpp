/*
 * Grants or refuses a read at the given instant; a refusal leaves the state untouched.
 */
#include "KivoInteraction/Wheel/DragPasteboardProbe.h"

namespace kivo {

bool DragPasteboardProbe::shouldRead(double now)
{
    if (foundFiles)
        return false;
    if (nextRead && now < *nextRead)
        return false;
    // Set by the first granted read only: one at 10.0 gives 12.0, and later reads keep it.
    if (!retryDeadline)
        retryDeadline = now + 2;
    nextRead = now + 0.05;
    return true;
}

}
