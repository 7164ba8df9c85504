#include "KivoVesk/Recording/RecordingStreamOutput.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Recording/RecordingError.h"

#include <algorithm>
#include <cmath>

namespace kivo {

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
    }
}

void RecordingStreamOutput::handleAudio(const AudioSampleBuffer& buffer, bool isMicrophone)
{
    if (m_stopped || !m_writer->isAccepting() || !m_writer->hasAudioInput())
        return;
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
