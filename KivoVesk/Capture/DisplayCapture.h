#pragma once

#include "KivoVesk/ScreenSpace.h"

#include <QtGui/QImage>

#include <cstdint>

namespace kivo {

// The frozen image of one whole display, in pixels, with the display's screen space.
struct DisplayCapture {
    std::uint32_t id = 0;
    QImage image;
    ScreenSpace space; // space.displayID == id
};

}
