/*
 * Picks a recording's video encoder by building an ordered list of candidates from what the probe
 * reports, then returning the first one the caller manages to open. Being listed proves only that
 * FFmpeg knows the encoder; whether it works on a node shows when it is tried.
 */
#include "KivoVesk/Recording/RecordingVideoEncoderSelection.h"

#include "KivoVesk/Recording/RecordingError.h"
#include "Platform/Log.h"

#include <algorithm>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kivo {

namespace {

const Logger& encoderSelectionLog()
{
    static const Logger log("com.kivo.vesk", "recording-encoder");
    return log;
}

}

RecordingEncoderProbe RecordingEncoderProbe::system()
{
    RecordingEncoderProbe probe;
    probe.renderNodes = [] {
        std::vector<std::string> nodes;
        std::error_code error;
        // With the error code, a missing /dev/dri gives an empty range instead of an exception, so
        // no hardware is offered.
        for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
            if (entry.path().filename().string().rfind("renderD", 0) == 0)
                nodes.push_back(entry.path().string());
        }
        // Directory order is unspecified; sorting keeps the order of tries the same from run to
        // run.
        std::sort(nodes.begin(), nodes.end());
        return nodes;
    };
    probe.hasEncoder = [](const std::string& encoder) { return avcodec_find_encoder_by_name(encoder.c_str()) != nullptr; };
    return probe;
}

std::vector<RecordingVideoEncoderCandidate> recordingVideoEncoderCandidates(RecordingCodec codec, const RecordingEncoderProbe& probe)
{
    const std::string hardware = codec == RecordingCodec::h264 ? "h264_vaapi" : "hevc_vaapi";
    const std::string software = codec == RecordingCodec::h264 ? "libx264" : "libx265";
    std::vector<RecordingVideoEncoderCandidate> candidates;
    if (probe.renderNodes && probe.hasEncoder && probe.hasEncoder(hardware)) {
        // For H.264 with two nodes the list is h264_vaapi on each, then libx264.
        for (const std::string& node : probe.renderNodes())
            candidates.push_back({ hardware, node });
    }
    // Without a hasEncoder function the software encoder is still offered, while hardware is left
    // out.
    if (!probe.hasEncoder || probe.hasEncoder(software))
        candidates.push_back({ software, {} });
    return candidates;
}

RecordingVideoEncoderCandidate selectRecordingVideoEncoder(RecordingCodec codec, const RecordingEncoderProbe& probe,
    const std::function<bool(const RecordingVideoEncoderCandidate&)>& opens)
{
    for (const auto& candidate : recordingVideoEncoderCandidates(codec, probe)) {
        if (opens(candidate))
            return candidate;
        if (candidate.isHardware())
            encoderSelectionLog().info("The hardware encoder " + candidate.encoder + " on " + candidate.renderNode
                + " did not open; trying the next encoder");
    }
    // Reached when each candidate was refused and also when the list was empty.
    throw RecordingError(RecordingError::Case::codecUnsupported);
}

}
