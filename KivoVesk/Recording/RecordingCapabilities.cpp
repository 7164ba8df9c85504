#include "KivoVesk/Recording/RecordingCapabilities.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kivo {

RecordingCapabilities RecordingCapabilities::current()
{
    static const bool hevc = avcodec_find_encoder_by_name("libx265") != nullptr;
    return { true, true, hevc };
}

}
