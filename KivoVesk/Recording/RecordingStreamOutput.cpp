#include "KivoVesk/Recording/RecordingStreamOutput.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Recording/RecordingError.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// Pieces of sound (10 ms each, per input) kept while the first picture is on
// its way: four seconds of two inputs.
constexpr std::size_t soundBeforeStartPieces = 800;

}

RecordingStreamOutput::RecordingStreamOutput(std::unique_ptr<RecordingWriter> writer, Failure failure)
    : m_writer(std::move(writer))
    , m_failure(std::move(failure))
{
}

void RecordingStreamOutput::handleScreenFrame(const QImage& image, const MediaTime& captureTime)
{
    if (m_stopped)
        return;
    try {
        m_writer->appendScreenFrame(image, captureTime);
    } catch (...) {
        fail(std::current_exception());
        return;
    }
    if (!m_soundBeforeStart.empty() && m_writer->timeline().isStarted()) {
        auto waiting = std::move(m_soundBeforeStart);
        m_soundBeforeStart.clear();
        for (const auto& [buffer, isMicrophone] : waiting)
            handleAudio(buffer, isMicrophone);
    }
}

void RecordingStreamOutput::handleAudio(const AudioSampleBuffer& buffer, bool isMicrophone)
{
    if (m_stopped || !m_writer->isAccepting() || !m_writer->hasAudioInput())
        return;
    // The sound server's first pieces can come before the first picture (on a
    // busy machine the first capture takes longer than the pieces' wait):
    // dropped for want of a timeline, they made the movie's sound begin late.
    if (!m_writer->timeline().isStarted()) {
        m_soundBeforeStart.emplace_back(buffer, isMicrophone);
        if (m_soundBeforeStart.size() > soundBeforeStartPieces)
            m_soundBeforeStart.pop_front();
        return;
    }
    // Sound counts by when it was taken, as the pictures do: the part of the
    // piece before the start or inside a pause is left out, whenever the piece
    // reaches here. (A piece is 10 ms: a pause within one is not looked for.)
    const auto& timeline = m_writer->timeline();
    const auto stretch = timeline.firstRecordedStretch(buffer.presentationTime, buffer.end());
    if (!stretch)
        return;
    const auto frameAt = [&](const MediaTime& t) {
        return std::clamp<std::int64_t>(std::llround((t - buffer.presentationTime).seconds() * buffer.sampleRate), 0, buffer.frameCount());
    };
    const std::int64_t first = frameAt(stretch->first), last = frameAt(stretch->second);
    const auto movieTime = timeline.map(stretch->first);
    if (last <= first || !movieTime)
        return;
    AudioSampleBuffer kept;
    const AudioSampleBuffer* piece = &buffer;
    if (first > 0 || last < buffer.frameCount()) {
        kept.sampleRate = buffer.sampleRate;
        kept.channels = buffer.channels;
        kept.presentationTime = stretch->first;
        kept.samples.assign(buffer.samples.begin() + first * buffer.channels, buffer.samples.begin() + last * buffer.channels);
        piece = &kept;
    }
    try {
        m_writer->checkStatus();
        m_writer->mixer().append(*piece, *movieTime, isMicrophone, [this](AudioSampleBuffer mixed) { m_writer->enqueueAudio(std::move(mixed)); });
    } catch (...) {
        fail(std::current_exception());
    }
}

void RecordingStreamOutput::handleCaptureStopped(std::exception_ptr error)
{
    m_failure(error ? error : std::make_exception_ptr(CaptureError::noContent()));
}

void RecordingStreamOutput::pause(const MediaTime& now) { m_writer->timeline().pause(now); }
void RecordingStreamOutput::resume(const MediaTime& now) { m_writer->timeline().resume(now); }
MediaTime RecordingStreamOutput::elapsed(const MediaTime& now) const { return m_writer->timeline().elapsed(now); }

void RecordingStreamOutput::fail(std::exception_ptr error)
{
    m_stopped = true;
    m_writer->cancel();
    try {
        std::rethrow_exception(error);
    } catch (const RecordingError&) {
        m_failure(error);
    } catch (const std::exception& other) {
        m_failure(std::make_exception_ptr(RecordingError::writerFailed(other.what())));
    }
}

void RecordingStreamOutput::cancel()
{
    m_stopped = true;
    m_writer->cancel();
}

void RecordingStreamOutput::cancelFinish()
{
    m_finishCancelled = true;
    m_stopped = true;
}

void RecordingStreamOutput::finish(const MediaTime& stopTime, RecordingWriter::Completion completion)
{
    if (m_finishCancelled) {
        completion(std::make_exception_ptr(CaptureError::cancelled()));
        return;
    }
    m_stopped = true;
    m_writer->finish(stopTime, std::move(completion));
}

}
