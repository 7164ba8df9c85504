#include "KivoVesk/Recording/RecordingWriter.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Recording/CameraFrameCompositor.h"
#include "KivoVesk/Recording/CoreLoadWindow.h"
#include "KivoVesk/Recording/RecordingEncoder.h"
#include "KivoVesk/Recording/RecordingError.h"
#include "KivoVesk/Recording/RecordingThreadPriority.h"
#include "Platform/Log.h"
#include "Platform/SerialExecutor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <tuple>
#include <utility>

namespace kivo {

namespace {

const Logger& writerLog()
{
    static const Logger log("com.kivo.vesk", "recording-writer");
    return log;
}

}

// What the encode queue owns: the encoder and the first failure it met.
struct RecordingWriter::EncodeSide {
    std::unique_ptr<RecordingEncoder> encoder;
    std::atomic<int> videoBacklog { 0 };
    std::atomic<std::size_t> videoBacklogBytes { 0 };
    std::atomic<int> audioBacklog { 0 };
    mutable std::mutex failureMutex;
    std::exception_ptr failure;
    // The encoder's profile as it stood when the movie was finished (under failureMutex).
    RecordingEncodeProfile profile;
    // Touched on the encode queue only, until the profile is kept.
    double longestQueueSeconds = 0;
    // A faster preset asked for and not yet switched to. The switch is made
    // before the next picture the encoder takes, not behind the pictures
    // already waiting: those are what the faster preset has to catch up.
    std::atomic<bool> stepWanted { false };

    void run(const std::function<void(RecordingEncoder&)>& step)
    {
        if (failed())
            return;
        try {
            step(*encoder);
        } catch (...) {
            std::lock_guard lock(failureMutex);
            failure = std::current_exception();
        }
    }
    bool failed() const
    {
        std::lock_guard lock(failureMutex);
        return static_cast<bool>(failure);
    }
    std::exception_ptr firstFailure() const
    {
        std::lock_guard lock(failureMutex);
        return failure;
    }
    // On the encode queue: switches to the faster preset when one was asked for.
    void stepIfWanted()
    {
        if (!stepWanted.exchange(false))
            return;
        run([](RecordingEncoder& encoder) {
            const std::string was = encoder.preset();
            const auto switchStart = std::chrono::steady_clock::now();
            if (const auto now = encoder.stepDownPreset())
                writerLog().notice("The encoder fell behind the screen: it goes on with the faster preset " + *now + " (was " + was
                    + "; the switch took "
                    + std::to_string(std::lround(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - switchStart).count()))
                    + " ms)");
            else
                writerLog().notice("The encoder fell behind the screen and has no faster preset that keeps the movie one stream");
        });
    }
    // On the encode queue, once the encoder's work is done.
    void keepProfile()
    {
        if (!encoder)
            return;
        RecordingEncodeProfile kept = encoder->profile();
        kept.longestQueueSeconds = longestQueueSeconds;
        std::lock_guard lock(failureMutex);
        profile = kept;
    }
};

namespace {

// The mixer hands over a piece for each of the input's (10 ms), at most 100 a second.
RecordingAudioFIFO pendingAudioFor(const RecordingWriter::Settings& settings)
{
    const double seconds = std::max(1.0, settings.soundBacklogSeconds);
    return RecordingAudioFIFO(std::llround(seconds * 48000), static_cast<int>(std::lround(seconds * 100)));
}

// Every start warms the encoder up with four pictures of its own (libx264
// with one reference picture keeps about that many: the one it encodes, the
// one it decodes for reference and the reference before it) before the
// movie's first, with or without a countdown: the warm-up runs while the
// recorder opens, which the first frame waits for either way. Cold, the
// encoder's first pictures fault in its own memory: beside busy programs
// they fell a third of a second behind and the writer dropped the frames of
// the first half second behind them (18 to 24 slots, 0 to 5 warmed up); on a
// quiet machine the standard preset lost 1 to 6 slots there.
constexpr int encoderWarmUpPictures = 4;

// The pictures the encoder warms up with; a number in
// KIVO_RECORDING_ENCODER_WARM_UP overrides it (0: none), for measuring one
// against the other on the same build.
int writerWarmUpPictures()
{
    if (const char* forced = std::getenv("KIVO_RECORDING_ENCODER_WARM_UP"); forced && *forced) {
        char* end = nullptr;
        const long pictures = std::strtol(forced, &end, 10);
        if (end && *end == '\0' && pictures >= 0 && pictures <= 32)
            return static_cast<int>(pictures);
    }
    return encoderWarmUpPictures;
}

// The busy start's encoding: the preset and libx264's options over it. A
// value "preset" or "preset:key=value:..." in KIVO_RECORDING_BUSY_START_ENCODING
// overrides them, for measuring one against another on the same build.
std::pair<std::string, std::string> busyStartEncoding()
{
    if (const char* forced = std::getenv("KIVO_RECORDING_BUSY_START_ENCODING"); forced && *forced) {
        const std::string value(forced);
        const auto colon = value.find(':');
        if (colon == std::string::npos)
            return { value, std::string() };
        return { value.substr(0, colon), value.substr(colon + 1) };
    }
    return { RecordingWriter::busyStartPreset, RecordingWriter::busyStartX264Params };
}

std::size_t pictureBytes(int width, int height)
{
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

// The software encoder's threads for a live recording; a number in
// KIVO_RECORDING_ENCODER_THREADS overrides the choice (0: the encoder's own),
// for measuring one against the other on the same build.
std::optional<int> writerEncoderThreads(const RecordingWriter::Settings& settings, bool busyStart)
{
    if (const char* forced = std::getenv("KIVO_RECORDING_ENCODER_THREADS"); forced && *forced) {
        char* end = nullptr;
        const long threads = std::strtol(forced, &end, 10);
        if (end && *end == '\0' && threads >= 0 && threads <= 64)
            return static_cast<int>(threads);
    }
    return RecordingEncoder::liveEncoderThreads(
        settings.width, settings.height, settings.options.fps(), CoreLoadWindow::callingThreadCoreCount(), busyStart);
}

// The encoding threads' scheduler slice; a number of microseconds in
// KIVO_RECORDING_ENCODER_SLICE overrides it (0: the system's standard), for
// measuring one against the other on the same build.
std::chrono::microseconds writerEncodeSlice()
{
    if (const char* forced = std::getenv("KIVO_RECORDING_ENCODER_SLICE"); forced && *forced) {
        char* end = nullptr;
        const long micros = std::strtol(forced, &end, 10);
        if (end && *end == '\0' && micros >= 0 && micros <= 100'000)
            return std::chrono::microseconds(micros);
    }
    return recordingEncodeSlice;
}

}

bool RecordingWriter::startsOnFasterPreset(int width, int height, int fps, double freeCores)
{
    // At 1920 x 1080 and 60 fps the standard preset's encoding, with the
    // conversion and the capture, took 0.8 to 1.0 of a core on a quiet machine.
    constexpr double standardPixelsPerCore = 1920.0 * 1080 * 60;
    return freeCores < static_cast<double>(width) * height * fps / standardPixelsPerCore;
}

int RecordingWriter::encodeBacklogFrames(const Settings& settings)
{
    const double byTime = std::max(1.0, settings.encodeBacklogSeconds * settings.options.fps());
    const std::size_t picture = std::max<std::size_t>(1, pictureBytes(settings.width, settings.height));
    const double byMemory = std::max<double>(minimumEncodeBacklog, static_cast<double>(settings.encodeBacklogBytes / picture));
    return static_cast<int>(std::min(byTime, byMemory));
}

RecordingWriter::RecordingWriter(Settings settings)
    : m_settings(std::move(settings))
    , m_hasAudio(m_settings.options.systemAudio || m_settings.microphone)
    , m_mixer(m_settings.options.systemAudio, m_settings.microphone)
    , m_pendingAudio(pendingAudioFor(m_settings))
    , m_encode(std::make_shared<EncodeSide>())
    , m_backlogFrames(encodeBacklogFrames(m_settings))
{
    if (!m_settings.options.camera)
        m_settings.cameraOverlay.reset();
    RecordingEncoder::Settings encoderSettings;
    encoderSettings.file = m_settings.file;
    encoderSettings.width = m_settings.width;
    encoderSettings.height = m_settings.height;
    encoderSettings.options = m_settings.options;
    encoderSettings.hasAudio = m_hasAudio;
    const bool busyStart = m_settings.freeCoresAtStart
        && startsOnFasterPreset(m_settings.width, m_settings.height, m_settings.options.fps(), *m_settings.freeCoresAtStart);
    encoderSettings.threads = writerEncoderThreads(m_settings, busyStart);
    if (busyStart)
        std::tie(encoderSettings.preset, encoderSettings.x264Params) = busyStartEncoding();
    encoderSettings.warmUpPictures = writerWarmUpPictures();
    m_warmUpPictures = encoderSettings.warmUpPictures;
    m_encodeQueue = std::make_unique<SerialExecutor>("recording-encode");
    // The conversion, encoding and muxing run at the priority the recording
    // gives them (recordingEncodeNiceIncrement, recordingEncodeSlice). The encoder opens on its
    // queue's thread after that thread's priority is set, so the worker threads
    // libx264 starts while opening inherit it.
    std::packaged_task<void()> open([this, &encoderSettings] {
        if (!lowerCallingThreadPriority(recordingEncodeNiceIncrement))
            writerLog().info("The encoding threads keep the normal priority");
        if (const auto slice = writerEncodeSlice(); slice.count() > 0)
            shortenCallingThreadSlice(slice);
        m_encode->encoder = std::make_unique<RecordingEncoder>(encoderSettings);
    });
    auto opened = open.get_future();
    m_encodeQueue->post([&open] { open(); });
    opened.get();
    m_paced = m_encode->encoder->videoEncoder().encoder == "libx264";
    if (!m_encode->encoder->videoEncoder().isHardware())
        m_startingPreset = m_encode->encoder->preset();
    if (busyStart && m_startingPreset == encoderSettings.preset) {
        char free[16];
        std::snprintf(free, sizeof free, "%.2f", *m_settings.freeCoresAtStart);
        writerLog().notice(std::string("Other programs left ") + free + " cores free as the recording started: the encoder starts with the faster preset "
            + m_startingPreset + (encoderSettings.x264Params.empty() ? std::string() : " (" + encoderSettings.x264Params + ")"));
    }
    // The preset steps down once the encoder has stayed a few frames behind
    // for a while; a queue of eight (or half full, when it holds seconds at a
    // small size) steps at once, so that the encoder drains it faster. One
    // that started on the busy start's preset has no step left.
    EncoderPaceGovernor::Thresholds pace;
    pace.limit = std::max(std::min(m_backlogFrames, minimumEncodeBacklog), m_backlogFrames / 2);
    pace.steps = busyStart ? 0 : pace.steps;
    m_pace = EncoderPaceGovernor(pace);
}

const RecordingVideoEncoderCandidate& RecordingWriter::videoEncoder() const
{
    return m_encode->encoder->videoEncoder();
}

RecordingEncodeProfile RecordingWriter::encodeProfile() const
{
    std::lock_guard lock(m_encode->failureMutex);
    return m_encode->profile;
}

RecordingWriter::~RecordingWriter()
{
    // Waits for the encode queue, which holds its own share of the encoder.
    m_encodeQueue.reset();
}

std::int64_t RecordingWriter::frameIndex(const MediaTime& movieTime) const
{
    return std::llround(movieTime.seconds() * m_settings.options.fps());
}

void RecordingWriter::checkStatus() const
{
    if (auto failure = m_encode->firstFailure()) {
        try {
            std::rethrow_exception(failure);
        } catch (const RecordingError&) {
            throw;
        } catch (const std::exception& error) {
            throw RecordingError::writerFailed(error.what());
        }
    }
}

void RecordingWriter::appendScreenFrame(const QImage& image, const MediaTime& captureTime)
{
    // A picture counts by when it was taken: one taken before a pause that
    // reaches here during it is kept, one taken during a pause is not.
    if (!m_accepting || image.isNull())
        return;
    // Every frame that comes, kept or not, looks for room for the start's held ones.
    feedStartHeld(false);
    if (!m_timeline.isStarted()) {
        if (!captureTime.isNumeric())
            return;
        m_timeline.start(captureTime);
    }
    auto movieTime = m_timeline.map(captureTime);
    if (!movieTime)
        return;
    appendAudio(false);
    std::int64_t index = frameIndex(*movieTime);
    if (m_lastPixelIndex && index <= *m_lastPixelIndex)
        return;
    appendVideo(image, index, true);
}

void RecordingWriter::repeatLastFrame(const MediaTime& captureTime)
{
    if (!m_accepting || m_lastPixel.isNull())
        return;
    auto movieTime = m_timeline.map(captureTime);
    if (!movieTime)
        return;
    appendAudio(false);
    appendVideo(m_lastPixel, frameIndex(*movieTime), false);
}

QImage RecordingWriter::composited(const QImage& image)
{
    if (!m_settings.cameraOverlay)
        return image;
    try {
        if (!m_compositor && !m_compositorFailed) {
            m_compositor = m_settings.makeCompositor ? m_settings.makeCompositor(m_settings.width, m_settings.height)
                                                     : std::make_unique<CameraFrameCompositor>(m_settings.width, m_settings.height);
        }
    } catch (const std::exception& error) {
        writerLog().error(std::string("Camera overlay failed; encoding raw screen: ") + error.what());
    }
    return m_compositor ? m_compositor->compose(image, *m_settings.cameraOverlay) : image;
}

void RecordingWriter::appendVideo(const QImage& image, std::int64_t index, bool remember, bool force)
{
    checkStatus();
    feedStartHeld(force);
    const auto newest = m_startHeld.empty() ? m_lastVideoIndex : std::optional(m_startHeld.back().index);
    if (newest && index <= *newest)
        return;
    if (remember) {
        m_lastPixel = image;
        m_lastPixelIndex = index;
    }
    const double seconds = static_cast<double>(index) / m_settings.options.fps();
    if (m_paced && !force && m_pace.observe(seconds, m_encode->videoBacklog.load())) {
        m_presetStepSeconds = seconds;
        stepDownEncoder();
    }
    const std::size_t bytes = waitingBytes(image);
    // Nothing held means the feed above found no room or nothing to feed:
    // a picture goes to the encoder only behind every held one.
    if (force || (m_startHeld.empty() && encoderHasRoomFor(bytes))) {
        m_catchingUpWithStart = false;
        handToEncoder(image, index, bytes);
        return;
    }
    // Past the start a frame may still wait while the encoder catches up
    // with it (the start's own just handed over may have filled its queue
    // again); once a frame finds room and none waiting, the encoder's bound
    // is the only one again.
    const bool atStart = seconds < startSeconds || m_catchingUpWithStart;
    if (atStart && static_cast<int>(m_startHeld.size()) < m_settings.startHeldFrames) {
        m_catchingUpWithStart = true;
        m_startHeld.push_back({ image, index });
        m_deepestStartHeld = std::max(m_deepestStartHeld, static_cast<int>(m_startHeld.size()));
        return;
    }
    ++m_droppedFrames;
    if (m_droppedSeconds.size() < keptDroppedFrameSeconds)
        m_droppedSeconds.push_back(seconds);
}

std::size_t RecordingWriter::waitingBytes(const QImage& image) const
{
    // The camera's compositor draws a picture of the movie's size.
    const auto own = static_cast<std::size_t>(image.sizeInBytes());
    return m_settings.cameraOverlay ? std::max(own, pictureBytes(m_settings.width, m_settings.height)) : own;
}

bool RecordingWriter::encoderHasRoomFor(std::size_t bytes) const
{
    const int waiting = m_encode->videoBacklog.load();
    const bool overMemory = waiting >= minimumEncodeBacklog && m_encode->videoBacklogBytes.load() + bytes > m_settings.encodeBacklogBytes;
    return waiting < m_backlogFrames && !overMemory;
}

void RecordingWriter::feedStartHeld(bool all)
{
    while (!m_startHeld.empty()) {
        const HeldPicture& next = m_startHeld.front();
        const std::size_t bytes = waitingBytes(next.image);
        if (!all && !encoderHasRoomFor(bytes))
            return;
        handToEncoder(next.image, next.index, bytes);
        m_startHeld.pop_front();
    }
}

void RecordingWriter::handToEncoder(const QImage& image, std::int64_t index, std::size_t bytes)
{
    QImage frame = composited(image);
    const int waiting = m_encode->videoBacklog.load();
    const std::size_t waitingBytes = m_encode->videoBacklogBytes.load();
    m_lastVideoIndex = index;
    ++m_appendedFrames;
    m_deepestBacklog = std::max(m_deepestBacklog, waiting + 1);
    m_largestBacklogBytes = std::max(m_largestBacklogBytes, waitingBytes + bytes);
    ++m_encode->videoBacklog;
    m_encode->videoBacklogBytes += bytes;
    m_encodeQueue->post([side = m_encode, frame, index, bytes, before = m_settings.beforeEncodingPicture,
                            handedOver = std::chrono::steady_clock::now()] {
        if (before)
            before();
        side->longestQueueSeconds
            = std::max(side->longestQueueSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - handedOver).count());
        side->stepIfWanted();
        side->run([&](RecordingEncoder& encoder) { encoder.encodeVideo(frame, index); });
        side->videoBacklogBytes -= bytes;
        --side->videoBacklog;
    });
}

void RecordingWriter::stepDownEncoder()
{
    // The next picture the encoder takes switches; with none waiting, this does.
    m_encode->stepWanted = true;
    m_encodeQueue->post([side = m_encode] { side->stepIfWanted(); });
}

void RecordingWriter::enqueueAudio(AudioSampleBuffer buffer)
{
    checkStatus();
    // Past the bound the oldest sound goes, its time kept as silence: an
    // encoder stuck that long would otherwise take the whole movie with it.
    if (auto dropped = m_pendingAudio.append(std::move(buffer))) {
        writerLog().error("The encoder stayed behind the sound by over " + std::to_string(std::lround(m_settings.soundBacklogSeconds))
            + " s: sound from " + std::to_string(dropped->start.seconds()) + " to " + std::to_string(dropped->end.seconds())
            + " s left silent");
    }
    appendAudio(false);
}

void RecordingWriter::appendAudio(bool force)
{
    if (!m_hasAudio) {
        m_pendingAudio.removeAll();
        return;
    }
    checkStatus();
    // The audio input takes more while the encoder is less than two seconds of audio behind.
    while (!m_pendingAudio.isEmpty() && (force || m_encode->audioBacklog.load() < 96)) {
        auto buffer = m_pendingAudio.takeOldest();
        ++m_encode->audioBacklog;
        m_encodeQueue->post([side = m_encode, buffer = std::move(*buffer)] {
            side->run([&](RecordingEncoder& encoder) { encoder.encodeAudio(buffer); });
            --side->audioBacklog;
        });
    }
}

void RecordingWriter::finish(const MediaTime& stopTime, Completion completion)
{
    if (!m_accepting) {
        completion(std::make_exception_ptr(RecordingError::invalidState()));
        return;
    }
    m_pendingCompletion = std::move(completion);
    // What still waits for room in the encoder's queue is in the movie: its memory is taken already.
    feedStartHeld(true);
    auto fail = [this](std::exception_ptr error) {
        auto taken = std::move(m_pendingCompletion);
        m_pendingCompletion = nullptr;
        cancel();
        if (taken)
            taken(error);
    };
    if (!m_lastVideoIndex) {
        fail(std::make_exception_ptr(RecordingError::noVideo()));
        return;
    }
    const MediaTime frame(1, m_settings.options.fps());
    MediaTime end = m_timeline.isPaused() ? *m_timeline.pauseStart() : stopTime;
    MediaTime movieEnd = m_timeline.origin() ? (end - *m_timeline.origin()) - m_timeline.removed() : MediaTime::zero();
    MediaTime finishingAt = maxTime(frame, maxTime(MediaTime::zero(), movieEnd));
    std::int64_t endIndex = std::max<std::int64_t>(frameIndex(finishingAt), *m_lastVideoIndex + 1);
    try {
        // One padding frame keeps the last picture up to the end; it is never
        // dropped, since the movie's length rests on it.
        if (!m_lastPixel.isNull() && endIndex - 1 > *m_lastVideoIndex)
            appendVideo(m_lastPixel, endIndex - 1, false, true);
        m_mixer.flush(MediaTime(endIndex, m_settings.options.fps()), [this](AudioSampleBuffer b) { enqueueAudio(std::move(b)); });
        m_accepting = false;
        appendAudio(true);
    } catch (...) {
        fail(std::current_exception());
        return;
    }
    m_finishStarted = true;
    auto taken = std::move(m_pendingCompletion);
    m_pendingCompletion = nullptr;
    m_encodeQueue->post([side = m_encode, endIndex, file = m_settings.file, taken = std::move(taken)] {
        side->run([&](RecordingEncoder& encoder) {
            // The sound reaches the movie's end, silent where none came.
            encoder.extendAudioTo(endIndex);
            encoder.finish(endIndex);
        });
        side->keepProfile();
        if (auto failure = side->firstFailure()) {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
            try {
                std::rethrow_exception(failure);
            } catch (const RecordingError&) {
                taken(failure);
            } catch (const std::exception& error) {
                taken(std::make_exception_ptr(RecordingError::writerFailed(error.what())));
            }
            return;
        }
        taken(file);
    });
}

void RecordingWriter::cancel()
{
    if (std::exchange(m_cancelled, true))
        return;
    auto taken = std::move(m_pendingCompletion);
    m_pendingCompletion = nullptr;
    m_accepting = false;
    m_finishStarted = true;
    m_pendingAudio.removeAll();
    m_startHeld.clear();
    m_lastPixel = QImage();
    m_encodeQueue->post([side = m_encode, file = m_settings.file] {
        side->run([](RecordingEncoder& encoder) { encoder.abandon(); });
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    });
    if (taken)
        taken(std::make_exception_ptr(CaptureError::cancelled()));
}

}
