#pragma once

#include "KivoVesk/Recording/AudioSampleBuffer.h"
#include "KivoVesk/Recording/RecordingWriter.h"

#include <QtGui/QImage>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace kivo {

// Where one recording's frames and audio arrive, on the recording's output queue
// together with its writer: screen frames go to the writer, audio is placed on
// the timeline and mixed. It carries out the recorder's pause, resume, elapsed,
// finish and cancel there, and reports failures through one callback.
class RecordingStreamOutput {
public:
    using Failure = std::function<void(std::exception_ptr)>;

    RecordingStreamOutput(std::unique_ptr<RecordingWriter> writer, Failure failure);

    void handleScreenFrame(const QImage& image, const MediaTime& captureTime);
    void handleAudio(const AudioSampleBuffer& buffer, bool isMicrophone);
    // The capture itself ended (the display or window went away): reported, not stopped here.
    void handleCaptureStopped(std::exception_ptr error);

    void pause(const MediaTime& now);
    void resume(const MediaTime& now);
    MediaTime elapsed(const MediaTime& now) const;
    void cancel();
    void cancelFinish();
    void finish(const MediaTime& stopTime, RecordingWriter::Completion completion);

    RecordingWriter& writer() { return *m_writer; }
    bool isStopped() const { return m_stopped; }

private:
    void fail(std::exception_ptr error);

    std::unique_ptr<RecordingWriter> m_writer;
    // Sound that came before the first picture, which starts the recording's
    // timeline: it waits for it (the newest pieces, up to a bound), and what
    // of it lies after the picture's time goes into the movie.
    std::deque<std::pair<AudioSampleBuffer, bool>> m_soundBeforeStart;
    Failure m_failure;
    bool m_stopped = false;
    bool m_finishCancelled = false;
};

}
