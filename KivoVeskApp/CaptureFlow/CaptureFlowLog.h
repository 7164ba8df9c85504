#pragma once

#include "Platform/Log.h"

#include <string_view>

namespace kivo {

// The capture flow's one log (feature, overlay, its views): one subsystem to
// follow a capture from the key press to the editor.
inline const Logger& captureFlowLog()
{
    static const Logger logger("org.kivo.KivoVesk", "VeskCapture");
    return logger;
}

// A capture request starts the flow's stopwatch (any thread).
void captureFlowRequestStarted();
// One stage of the capture, at debug level: the milliseconds since the
// request, and the system's steady clock in milliseconds, to set beside
// another program's times (a key pressed, a pixel seen). Any thread.
void captureFlowStage(std::string_view stage);

}
