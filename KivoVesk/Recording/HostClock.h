#pragma once

#include "KivoVesk/Recording/MediaTime.h"

#include <chrono>

namespace kivo {

// The clock every time of a recording is read from: monotonic, in microseconds.
inline MediaTime hostTime(std::chrono::steady_clock::time_point instant)
{
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(instant.time_since_epoch()).count();
    return MediaTime(micros, 1'000'000);
}

inline MediaTime hostTimeNow()
{
    return hostTime(std::chrono::steady_clock::now());
}

}
