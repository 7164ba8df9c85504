#pragma once

#include "Platform/Log.h"

namespace kivo {

// The recording's one log in the app (flow, setup, veils, recovery): one
// subsystem to follow a recording from the bar to the movie.
inline const Logger& recordingAppLog()
{
    static const Logger logger("dev.kivo.KivoVesk", "recording");
    return logger;
}

}
