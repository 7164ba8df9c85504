#include "KivoVesk/Recording/RecordingCapabilities.h"

#include "KivoVesk/Recording/RecordingEncoder.h"

namespace kivo {

RecordingCapabilities RecordingCapabilities::current()
{
    static const RecordingCapabilities probed = [] {
        RecordingCapabilities capabilities;
        capabilities.supportsMicrophone = true;
        capabilities.supportsClickHighlight = true;
        capabilities.h264Encoder = RecordingEncoder::usableVideoEncoder(RecordingCodec::h264);
        capabilities.hevcEncoder = RecordingEncoder::usableVideoEncoder(RecordingCodec::hevc);
        capabilities.supportsHEVC = !capabilities.hevcEncoder.empty();
        return capabilities;
    }();
    return probed;
}

}
