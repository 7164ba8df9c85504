/*
 * Turns two sources' buffers into one stream by mapping their times to 48 kHz frame positions.
 * append converts a buffer, queues it as a chunk and raises that source's end; the two ends decide
 * how far mixUpTo may sum chunks into blocks, which reach deliver before append returns. The
 * cursor only moves forward, so a finished block is not mixed again. flush emits what was still
 * held back, up to the end time.
 */
#include "KivoVesk/Recording/RecordingAudioMixer.h"

#include "KivoVesk/Recording/AudioResampler.h"
#include "KivoVesk/Recording/RecordingError.h"

#include <algorithm>
#include <cmath>

namespace kivo {

RecordingAudioMixer::RecordingAudioMixer(bool systemEnabled, bool micEnabled)
    : m_systemEnabled(systemEnabled)
    , m_micEnabled(micEnabled)
{
}

RecordingAudioMixer::~RecordingAudioMixer() = default;

std::vector<float> RecordingAudioMixer::converted(const AudioSampleBuffer& buffer, bool isMicrophone)
{
    // The channel count is checked first, since the remainder would otherwise divide by zero.
    if (buffer.channels <= 0 || buffer.sampleRate <= 0 || buffer.samples.size() % static_cast<std::size_t>(buffer.channels) != 0)
        throw RecordingError::invalidAudio();
    if (buffer.sampleRate == sampleRate && buffer.channels == channels)
        return buffer.samples;
    auto& converter = m_converters[isMicrophone];
    if (!converter || !converter->accepts(buffer.sampleRate, buffer.channels))
        converter = std::make_unique<AudioResampler>(buffer.sampleRate, buffer.channels);
    return converter->convert(buffer.samples);
}

void RecordingAudioMixer::append(const AudioSampleBuffer& buffer, const MediaTime& outputTime, bool isMicrophone, const Emit& deliver)
{
    if (!outputTime.isNumeric())
        throw RecordingError::invalidAudio();
    Chunk chunk;
    chunk.samples = converted(buffer, isMicrophone);
    chunk.start = std::max<std::int64_t>(0, std::llround(outputTime.seconds() * sampleRate));
    auto& list = isMicrophone ? m_mic : m_system;
    auto& end = isMicrophone ? m_micEnd : m_systemEnd;
    end = std::max(end, chunk.end());
    list.push_back(std::move(chunk));

    std::int64_t latest = std::max(m_systemEnd, m_micEnd);
    std::int64_t ready = m_systemEnabled && m_micEnabled ? std::min(m_systemEnd, m_micEnd) : latest;
    // With system at 96000 and mic at 24000, ready is 24000 but the lag limit gives 48000, so the
    // mix runs to 48000 without the missing mic.
    mixUpTo(std::max(ready, latest - maximumLag), deliver);
}

void RecordingAudioMixer::flush(const MediaTime& endTime, const Emit& deliver)
{
    std::int64_t latest = std::max(m_systemEnd, m_micEnd);
    double seconds = endTime.isNumeric() ? endTime.seconds() : 0;
    // Truncated so that no frame passes the end. A non-numeric end counts as zero and emits
    // nothing.
    std::int64_t end = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::trunc(seconds * sampleRate)));
    mixUpTo(std::min(latest, end), deliver);
}

void RecordingAudioMixer::mixUpTo(std::int64_t position, const Emit& deliver)
{
    while (m_cursor < position) {
        std::int64_t count = std::min(position - m_cursor, blockFrames);
        AudioSampleBuffer block;
        block.presentationTime = MediaTime(m_cursor, sampleRate);
        block.samples.assign(static_cast<std::size_t>(count * channels), 0.0f);
        for (const auto* list : { &m_system, &m_mic }) {
            for (const auto& chunk : *list) {
                // Frames before the cursor are skipped: a chunk starting at 24000 with the cursor
                // at 48000 loses its first 24000 frames.
                std::int64_t from = std::max(chunk.start, m_cursor);
                std::int64_t to = std::min(chunk.end(), m_cursor + count);
                for (std::int64_t frame = from; frame < to; ++frame)
                    for (int c = 0; c < channels; ++c)
                        block.samples[static_cast<std::size_t>((frame - m_cursor) * channels + c)]
                            += chunk.samples[static_cast<std::size_t>((frame - chunk.start) * channels + c)];
            }
        }
        // Two loud sources can sum past full scale, as 0.8 + 0.7 = 1.5, which is cut to 1.
        for (auto& sample : block.samples)
            sample = std::clamp(sample, -1.0f, 1.0f);
        deliver(std::move(block));
        m_cursor += count;
        auto passed = [this](const Chunk& chunk) { return chunk.end() <= m_cursor; };
        std::erase_if(m_system, passed);
        std::erase_if(m_mic, passed);
    }
}

}
