#include "KivoEngines/Metadata/ExivSession.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace kivo {

void prepareExiv()
{
    static std::once_flag prepared;
    std::call_once(prepared, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        // HEIC and AVIF (ISO media files) are read only when asked for.
        Exiv2::enableBMFF(true);
    });
}

}
