#include "KivoVesk/Recording/RecordingStreamOutput.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Recording/RecordingError.h"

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
    auto& timeline = m_writer->timeline();
    const MediaTime& p = buffer.presentationTime;
    if (!timeline.isStarted() || timeline.isPaused() || !p.isNumeric() || p < *timeline.origin())
        return;
    MediaTime t = (p - *timeline.origin()) - timeline.removed();
    if (t < MediaTime::zero())
        return;
    try {
        m_writer->checkStatus();
        m_writer->mixer().append(buffer, t, isMicrophone, [this](AudioSampleBuffer mixed) { m_writer->enqueueAudio(std::move(mixed)); });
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
