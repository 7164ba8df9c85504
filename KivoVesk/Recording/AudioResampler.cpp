/*
 * Wraps one libswresample context, set up in the constructor and fed by each convert call. Buffers
 * must arrive in stream order, because samples the filter holds back from one call come out with a
 * later one.
 */
#include "KivoVesk/Recording/AudioResampler.h"

#include "KivoVesk/Recording/RecordingError.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace kivo {

AudioResampler::AudioResampler(int inputRate, int inputChannels)
    : m_rate(inputRate)
    , m_channels(inputChannels)
{
    // Mono enters as two equal channels, so a microphone sounds at full level on both sides.
    AVChannelLayout in {}, out {};
    av_channel_layout_default(&in, inputChannels == 1 ? 2 : inputChannels);
    av_channel_layout_default(&out, 2);
    if (inputRate <= 0 || inputChannels <= 0
        || swr_alloc_set_opts2(&m_context, &out, AV_SAMPLE_FMT_FLT, 48000, &in, AV_SAMPLE_FMT_FLT, inputRate, 0, nullptr) < 0
        || swr_init(m_context) < 0) {
        // A constructor that throws gets no destructor call, so a context already allocated must
        // be freed here.
        swr_free(&m_context);
        throw RecordingError::invalidAudio();
    }
}

AudioResampler::~AudioResampler()
{
    swr_free(&m_context);
}

std::vector<float> AudioResampler::convert(const std::vector<float>& input)
{
    int inFrames = static_cast<int>(input.size()) / m_channels;
    std::vector<float> doubled;
    // The context was set up for two channels in this case: undoubled mono would make it read past
    // the buffer's end.
    if (m_channels == 1) {
        doubled.reserve(input.size() * 2);
        for (float sample : input)
            doubled.insert(doubled.end(), { sample, sample });
    }
    const std::vector<float>& source = m_channels == 1 ? doubled : input;
    // The input's length at 48 kHz, rounded up, plus 32 spare frames for held-back output: 441
    // frames at 44100 Hz give 480 + 32 = 512.
    int capacity = static_cast<int>((static_cast<long long>(inFrames) * 48000 + m_rate - 1) / m_rate) + 32;
    std::vector<float> output(static_cast<std::size_t>(capacity) * 2);
    auto* out = reinterpret_cast<uint8_t*>(output.data());
    const auto* in = reinterpret_cast<const uint8_t*>(source.data());
    int produced = swr_convert(m_context, &out, capacity, &in, inFrames);
    if (produced < 0)
        throw RecordingError::invalidAudio();
    output.resize(static_cast<std::size_t>(produced) * 2);
    return output;
}

}
