/*
 * Passes frames, sound and the end of the capture from the threads they arrive on to one output
 * queue, where the writer is reached. The writer opens on that same queue, so work posted
 * meanwhile runs after the opening and finds the output that open() has set. Only frames are
 * bounded during that time, through counters shared with the queued jobs; a job that finds no
 * output does nothing.
 */
#include "KivoVesk/Recording/RecordingOutputGate.h"

#include "KivoVesk/Recording/RecordingStreamOutput.h"
#include "Platform/SerialExecutor.h"

#include <algorithm>
#include <atomic>

namespace kivo {

struct RecordingOutputGate::Shared {
    explicit Shared(int bound) : bound(bound) { }
    const int bound;
    std::atomic<bool> opened { false };
    std::atomic<int> waiting { 0 };
    std::atomic<long> dropped { 0 };
    std::atomic<int> deepest { 0 };
    std::shared_ptr<RecordingStreamOutput> output; // touched on the output queue only
};

RecordingOutputGate::RecordingOutputGate(std::shared_ptr<SerialExecutor> queue, int bound)
    : m_queue(std::move(queue))
    , m_shared(std::make_shared<Shared>(std::max(1, bound)))
{
}

void RecordingOutputGate::screenFrame(QImage image, const MediaTime& captureTime)
{
    const bool waits = !m_shared->opened.load();
    if (waits) {
        // One pacer thread hands the frames over: the count cannot pass the bound between the look and the rise.
        if (m_shared->waiting.load() >= m_shared->bound) {
            ++m_shared->dropped;
            return;
        }
        // Raised before the post, so that the queued job cannot lower the count first.
        const int now = ++m_shared->waiting;
        if (now > m_shared->deepest.load())
            m_shared->deepest = now;
    }
    // The job carries the answer taken when the frame came in: a frame that was counted lowers the
    // count even if the gate has opened by the time it runs, and one that was not leaves it alone.
    m_queue->post([shared = m_shared, image = std::move(image), captureTime, waits] {
        if (waits)
            --shared->waiting;
        if (shared->output)
            shared->output->handleScreenFrame(image, captureTime);
    });
}

void RecordingOutputGate::audio(AudioSampleBuffer buffer, bool isMicrophone)
{
    m_queue->post([shared = m_shared, buffer = std::move(buffer), isMicrophone] {
        if (shared->output)
            shared->output->handleAudio(buffer, isMicrophone);
    });
}

void RecordingOutputGate::captureStopped(std::exception_ptr error)
{
    m_queue->post([shared = m_shared, error] {
        if (shared->output)
            shared->output->handleCaptureStopped(error);
    });
}

void RecordingOutputGate::open(std::shared_ptr<RecordingStreamOutput> output)
{
    m_shared->output = std::move(output);
    m_shared->opened = true;
}

void RecordingOutputGate::abandon()
{
    // Queued behind an opening already under way, so a writer that opened is there to cancel; if
    // none did, the job does nothing.
    m_queue->post([shared = m_shared] {
        if (shared->output)
            shared->output->cancel();
    });
}

long RecordingOutputGate::droppedWhileOpening() const
{
    return m_shared->dropped.load();
}

int RecordingOutputGate::deepestWhileOpening() const
{
    return m_shared->deepest.load();
}

}
