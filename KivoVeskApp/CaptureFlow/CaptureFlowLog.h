#pragma once

#include "Platform/Log.h"

namespace kivo {

// The capture flow's one log (feature, overlay, its views): one subsystem to
// follow a capture from the key press to the editor.
inline const Logger& captureFlowLog()
{
    static const Logger logger("org.kivo.KivoVesk", "VeskCapture");
    return logger;
}

}
