#pragma once

#include "KivoVesk/Recording/AudioSampleBuffer.h"
#include "KivoVesk/Recording/MediaTime.h"

#include <QtGui/QImage>

#include <exception>
#include <memory>

namespace kivo {

class RecordingStreamOutput;
class SerialExecutor;

// Where a recording's frames and sound go from the moment its capture runs,
// also while its writer still opens on the output queue (the encoder opening
// and warming up takes a tenth of a second, seconds for a process's first
// recording on a busy machine): what comes meanwhile waits on the queue behind
// the opening, in order and with its capture time, and reaches the writer
// once it is open. At most `bound` frames wait so (what the writer may keep
// waiting for its encoder at its start, so that all of them fit there once it
// opens and reach the encoder as it catches up); a frame past it is dropped
// and counted. Once the writer is open,
// frames pass straight through and the writer's bound is the one that holds.
class RecordingOutputGate {
public:
    RecordingOutputGate(std::shared_ptr<SerialExecutor> queue, int bound);

    // Any thread (the frame pacer's, the sound server's).
    void screenFrame(QImage image, const MediaTime& captureTime);
    void audio(AudioSampleBuffer buffer, bool isMicrophone);
    void captureStopped(std::exception_ptr error);
    // On the output queue: the writer is open. What waited goes to it next.
    void open(std::shared_ptr<RecordingStreamOutput> output);
    // Any thread: the recording was cancelled while it opened. Its writer,
    // once open, is cancelled and its movie file removed, ahead of the rest
    // of the opening.
    void abandon();

    // Frames dropped while the writer opened, and the most that waited for it at once.
    long droppedWhileOpening() const;
    int deepestWhileOpening() const;

private:
    struct Shared;
    std::shared_ptr<SerialExecutor> m_queue;
    // What the queued work reaches: never the queue itself, so that the
    // queue is never let go of from its own thread.
    std::shared_ptr<Shared> m_shared;
};

}
