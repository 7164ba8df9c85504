/*
 * Holds one process-wide callback, read or replaced through the returned reference.
 */
#include "KivoVeskApp/Editor/VeskOpenEditorHook.h"

namespace kivo {

std::function<void(const VeskDocument&)>& openEditorHook()
{
    static std::function<void(const VeskDocument&)> hook;
    return hook;
}

}
