#include "KivoVesk/Recording/ScreenRecorder.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/CaptureService.h"
#include "KivoVesk/Recording/CoreLoadWindow.h"
#include "KivoVesk/Recording/HostClock.h"
#include "KivoVesk/Recording/PointerOverlay.h"
#include "KivoVesk/Recording/X11PointerSource.h"
#include "KivoVesk/Recording/PulseAudioSource.h"
#include "KivoVesk/Recording/RecordingCapabilities.h"
#include "KivoVesk/Recording/RecordingEncoderRehearsal.h"
#include "KivoVesk/Recording/RecordingError.h"
#include "KivoVesk/Recording/RecordingOutputGate.h"
#include "KivoVesk/Recording/RecordingOutputRefusal.h"
#include "KivoVesk/Recording/RecordingStreamConfiguration.h"
#include "KivoVesk/Recording/RecordingStreamOutput.h"
#include "KivoVesk/Recording/RecordingTimeline.h"
#include "KivoVesk/Recording/RecordingVideoEncoderSelection.h"
#include "KivoVesk/Recording/ScreenFramePacer.h"
#include "Platform/Log.h"
#include "Platform/MainThread.h"
#include "Platform/SerialExecutor.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <cmath>
#include <cstdio>
#include <future>
#include <mutex>
#include <utility>
#include <unistd.h>

namespace kivo {

struct ScreenRecorder::Session {
    std::shared_ptr<SerialExecutor> queue;
    std::shared_ptr<RecordingOutputGate> gate;
    std::shared_ptr<RecordingStreamOutput> output;
    std::unique_ptr<ScreenFramePacer> pacer;
    bool takingFrames = false; // main thread
    std::shared_ptr<RegionImageSource> region;
    std::vector<std::unique_ptr<AudioCaptureSource>> audio;
    std::optional<MediaTime> stopTime;

    // A copy of the recording's timeline as the output queue holds it now.
    RecordingTimeline timeline();

    // A short blocking call onto the output queue; nothing there waits for the main thread.
    template<class Job>
    auto onQueue(Job job) -> decltype(job())
    {
        std::packaged_task<decltype(job())()> task(std::move(job));
        auto result = task.get_future();
        queue->post([&task] { task(); });
        return result.get();
    }

    // The first frame's slot is now (main thread; once).
    void takeFrames()
    {
        if (std::exchange(takingFrames, true))
            return;
        pacer->start();
    }

    void stopInputs()
    {
        if (pacer)
            pacer->stop();
        for (auto& source : audio)
            source->stop();
    }

    // Stops what was opened and removes the movie file: a start that failed or was cancelled.
    void discard()
    {
        stopInputs();
        if (output)
            onQueue([output = output] { output->cancel(); });
    }
};

// What a cancel reaches of a start that still opens on the start worker: the
// sound input being asked for (a refusing sound server is asked for seconds),
// so that the start gives up at once and its movie file goes with it.
struct ScreenRecorder::Abandonment {
    std::mutex lock;
    bool abandoned = false;
    AudioCaptureSource* asking = nullptr;

    // Start worker: the input is asked for from now until doneAsking.
    void asks(AudioCaptureSource* source)
    {
        std::lock_guard held(lock);
        if (abandoned)
            throw CaptureError::cancelled();
        asking = source;
    }
    void doneAsking()
    {
        std::lock_guard held(lock);
        asking = nullptr;
    }
    void throwIfAbandoned()
    {
        std::lock_guard held(lock);
        if (abandoned)
            throw CaptureError::cancelled();
    }
    // Main thread.
    void abandon()
    {
        std::lock_guard held(lock);
        abandoned = true;
        if (asking)
            asking->abandon();
    }
};

namespace {

// How long the first frame waits at most for the desktop's pictures to
// settle after the app hid its marks (see awaitSettledScreen): a busy
// software compositor took 0.4 s to send the picture without them.
constexpr std::chrono::milliseconds firstPictureLimit { 1000 };

// Draws the pointer and the click ring into every frame the capture takes.
ScreenFramePacer::Capture capturingPointer(ScreenFramePacer::Capture capture, std::shared_ptr<PointerSource> source,
    const RecordingCaptureSetup& setup, const RecordingOptions& options)
{
    PointerOverlay::ShownArea shown;
    if (setup.windowID) {
        shown = [source, id = *setup.windowID] { return source->windowPixels(id); };
    } else {
        // The region as the capture service cuts it from its display.
        const double scale = setup.sourceRect.width() > 0 ? setup.capturePixels.width() / setup.sourceRect.width() : 1;
        const QPoint offset(int(std::lround(setup.sourceRect.x() * scale)), int(std::lround(setup.sourceRect.y() * scale)));
        shown = shownDisplayPart(source, setup.displayID, offset, setup.capturePixels);
    }
    auto overlay = std::make_shared<PointerOverlay>(source, std::move(shown), options.showsCursor, options.highlightsClicks);
    return [capture = std::move(capture), overlay] {
        QImage frame = capture();
        overlay->draw(frame, std::chrono::steady_clock::now());
        return frame;
    };
}

// Where the encoder's time went, for the line that ends a recording's log.
std::string describeEncodeProfile(const RecordingEncodeProfile& profile)
{
    if (profile.pictures == 0)
        return {};
    char text[320];
    std::snprintf(text, sizeof text,
        "; the encoder took %.2f s for %ld pictures (its thread on a core %.2f s, %ld waits, %ld times preempted; "
        "the longest picture %.0f ms, writes %.2f s, the longest %.0f ms); a picture waited up to %.0f ms for it",
        profile.encodeSeconds, profile.pictures, profile.encodeCpuSeconds, profile.waits, profile.preemptions,
        profile.longestEncodeSeconds * 1000, profile.writeSeconds, profile.longestWriteSeconds * 1000, profile.longestQueueSeconds * 1000);
    return text;
}

bool isNoVideo(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RecordingError& recording) {
        return recording.kind() == RecordingError::Case::noVideo;
    } catch (...) {
        return false;
    }
}

}

std::string recordingFailureMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RecordingError& e) {
        return e.errorDescription();
    } catch (const CaptureError& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        return e.what();
    }
}

ScreenRecorder::ScreenRecorder(Environment environment)
    : m_env(std::move(environment))
    , m_self(std::make_shared<ScreenRecorder*>(this))
    , m_startWorker(std::make_unique<SerialExecutor>("recording-start"))
{
    if (m_env.ownProcessID == 0)
        m_env.ownProcessID = static_cast<std::int32_t>(::getpid());
    if (!m_env.clock)
        m_env.clock = &Clock::system();
    if (!m_env.audio)
        m_env.audio = makePulseAudioSource;
    if (!m_env.pointer)
        m_env.pointer = [] { return std::make_shared<X11PointerSource>(); };
    if (!m_env.capabilities)
        m_env.capabilities = RecordingCapabilities::current;
}


ScreenRecorder::~ScreenRecorder()
{
    *m_self = nullptr;
    if (m_session || m_opening)
        cancel();
}

void ScreenRecorder::setState(RecordingState state)
{
    m_state = std::move(state);
    if (onStateChange)
        onStateChange(m_state);
}

// What the start worker needs to open a recording: copies, so that it never
// touches the recorder, which belongs to the main thread.
struct ScreenRecorder::StartRequest {
    RecordingTarget target;
    RecordingOptions options;
    std::string excludedBundleID;
    std::filesystem::path outputDirectory;
    std::optional<CameraOverlay> camera;
    std::shared_ptr<CaptureService> service;
    AudioSourceFactory audio;
    std::function<std::shared_ptr<PointerSource>()> pointer;
    std::int32_t ownProcessID = 0;
    std::function<RecordingCapabilities()> capabilities;
    std::function<void()> writerOpening;
    std::function<void(std::exception_ptr)> failure;
    std::function<void(AudioInputKind, const AudioInputChange&)> soundChanged;
    std::shared_ptr<Abandonment> abandonment;
};

// What has opened of a prepared recording, until begin takes it.
struct ScreenRecorder::Opening {
    std::uint64_t generation = 0;
    std::shared_ptr<Session> session; // opened, its frames not yet taken
    // Its capture open, the rest still opening: its frames may be taken
    // already (the writer takes them once open). Its pacer alone is
    // touched here; the start worker fills in the rest.
    std::shared_ptr<Session> capturing;
    std::exception_ptr error; // the encoder, the file or the sound failed after the capture opened
    StartCompletion begin; // a begin waiting for the rest to open
    std::shared_ptr<Abandonment> abandonment = std::make_shared<Abandonment>();
};

void ScreenRecorder::prepare(const RecordingTarget& target, const RecordingOptions& options, const std::string& excludedBundleID,
    const std::filesystem::path& outputDirectory, std::optional<CameraOverlay> camera, PrepareCompletion completion)
{
    if (m_session || m_state.kind == RecordingState::Kind::starting || m_state.kind == RecordingState::Kind::finishing) {
        completion(std::make_exception_ptr(RecordingError::invalidState()));
        return;
    }
    const std::uint64_t generation = ++m_generation;
    m_failureWhileStarting = nullptr;
    m_stopOnceOpen.reset();
    m_soundGaps.clear();
    m_captureEnded = false;
    m_opening = std::make_shared<Opening>();
    m_opening->generation = generation;
    setState(RecordingState::starting());
    if (m_env.permission && !m_env.permission()) {
        m_opening.reset();
        startDone(generation, nullptr, std::make_exception_ptr(CaptureError::permissionDenied()), std::move(completion));
        return;
    }
    std::weak_ptr<ScreenRecorder*> self = m_self;
    auto request = std::make_shared<StartRequest>(StartRequest { target, options, excludedBundleID, outputDirectory, std::move(camera),
        m_env.service, m_env.audio, m_env.pointer, m_env.ownProcessID, m_env.capabilities, m_env.writerOpening, [self, generation](std::exception_ptr error) {
            MainThread::post([self, generation, error] {
                if (auto alive = self.lock(); alive && *alive)
                    (*alive)->handleFailure(generation, error);
            });
        },
        [self, generation](AudioInputKind input, const AudioInputChange& change) {
            MainThread::post([self, generation, input, change] {
                if (auto alive = self.lock(); alive && *alive)
                    (*alive)->soundInputChanged(generation, input, change);
            });
        },
        m_opening->abandonment });
    // Opening a recording takes from a few hundredths of a second to seconds (the
    // desktop's share, the encoders' probe and start, the sound server): it runs
    // on the start worker, and the answers come back on the main thread.
    m_startWorker->post([self, generation, request, prepared = std::move(completion)]() mutable {
        std::shared_ptr<Session> session;
        std::exception_ptr error;
        try {
            session = openSession(*request, [&](const std::shared_ptr<Session>& capturing) {
                MainThread::post([self, generation, capturing, prepared = std::exchange(prepared, nullptr)]() mutable {
                    if (auto alive = self.lock(); alive && *alive)
                        (*alive)->captureOpened(generation, capturing, std::move(prepared));
                });
            });
        } catch (...) {
            error = std::current_exception();
        }
        // Frame memory made ready for a region this recording did not open goes.
        request->service->forgetExpectedRegion();
        MainThread::post([self, generation, session, error, prepared = std::move(prepared)]() mutable {
            auto alive = self.lock();
            if (!alive || !*alive) {
                // The recorder went while it opened: nothing of it stays, and
                // nobody is left to answer (the caller went with the recorder).
                if (session)
                    session->discard();
                return;
            }
            (*alive)->opened(generation, session, error, std::move(prepared));
        });
    });
}

void ScreenRecorder::expectRecording(const RecordingOptions& options)
{
    QSize largest;
    double scale = 1;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
        if (static_cast<long>(pixels.width()) * pixels.height() > static_cast<long>(largest.width()) * largest.height()) {
            largest = pixels;
            scale = screen->devicePixelRatio();
        }
    }
    if (largest.isEmpty())
        return;
    // The frames of a recording of that whole screen get their memory now,
    // while the user chooses: a capture that faulted in fresh frame memory
    // as the recording began passed over slots. Given back once the
    // recording opens elsewhere, the user backs out, or after a while.
    m_env.service->expectRegion(largest);
    m_expectedRegionRelease = m_env.clock->schedule(expectedRegionLife, [service = m_env.service] { service->forgetExpectedRegion(); });
    if (std::exchange(m_encoderRehearsed, true))
        return;
    // Sized as a recording of that whole screen would be.
    const QSize movie = makePickedWindowCaptureSetup(largest, scale, options).moviePixels;
    // On the start worker: a recording asked for meanwhile opens behind it,
    // on the encoder it warmed.
    m_startWorker->post([movie, options] { rehearseRecordingEncoder(movie, options); });
}

void ScreenRecorder::recordingNotExpected()
{
    m_expectedRegionRelease.cancel();
    m_env.service->forgetExpectedRegion();
}

void ScreenRecorder::captureOpened(std::uint64_t generation, std::shared_ptr<Session> capturing, PrepareCompletion completion)
{
    if (m_opening && m_opening->generation == generation && generation == m_generation)
        m_opening->capturing = std::move(capturing);
    completion(generation == m_generation ? nullptr : std::make_exception_ptr(CaptureError::cancelled()));
}

void ScreenRecorder::opened(std::uint64_t generation, std::shared_ptr<Session> session, std::exception_ptr error, PrepareCompletion prepared)
{
    if (prepared) {
        // The capture never opened: the prepare hears why.
        if (m_opening && m_opening->generation == generation)
            m_opening.reset();
        return startDone(generation, session, error, std::move(prepared));
    }
    if (generation != m_generation || !m_opening || m_opening->generation != generation) {
        // Cancelled while it opened: nothing of it stays.
        if (session)
            session->discard();
        return;
    }
    if (StartCompletion waiting = std::exchange(m_opening->begin, nullptr)) {
        m_opening.reset();
        return startDone(generation, session, error, std::move(waiting));
    }
    if (!error) {
        m_opening->session = std::move(session);
        return;
    }
    // Nobody waits yet (the countdown runs): the failure is told at once.
    m_opening->error = error;
    setState(RecordingState::failed(recordingFailureMessage(error)));
}

void ScreenRecorder::begin(StartCompletion completion)
{
    const std::shared_ptr<Opening> opening = m_opening;
    if (!opening || opening->generation != m_generation || opening->begin) {
        completion(std::make_exception_ptr(RecordingError::invalidState()));
        return;
    }
    if (opening->error) {
        m_opening.reset();
        completion(opening->error);
        return;
    }
    if (!opening->session) {
        // The first frame's slot is now, also while the encoder still opens
        // and warms up: the frames wait for it (RecordingOutputGate), and
        // begin answers once it is open. A capture that takes in the app's
        // own windows waits for the rest and the settled screen instead.
        if (const auto& capturing = opening->capturing; capturing && !(capturing->region && capturing->region->takesInOwnWindows()))
            capturing->takeFrames();
        opening->begin = std::move(completion);
        return;
    }
    m_opening.reset();
    startDone(opening->generation, opening->session, nullptr, std::move(completion));
}

std::shared_ptr<ScreenRecorder::Session> ScreenRecorder::openSession(
    const StartRequest& request, const std::function<void(const std::shared_ptr<Session>&)>& captureOpen)
{
    const RecordingOptions& options = request.options;
    auto session = std::make_shared<Session>();
    // What other programs leave of the cores while the recording is set up
    // decides the encoder's starting preset. A set-up too quick to tell (the
    // encoders and the display known from a recording before) waits out the
    // rest of the shortest stretch that does: every recording, not only the
    // process's first, starts on a preset the cores have room for.
    CoreLoadWindow coreLoad;
    std::future<void> writerOpened;
    try {
        const RecordingCapabilities capabilities = request.capabilities();
        // HEVC is weighed once the movie's size is known.
        RecordingCapabilities optionChecks = capabilities;
        optionChecks.supportsHEVC = !capabilities.hevcEncoder.empty();
        options.validate(optionChecks);
        // A window the desktop's picker chooses: the user picks it now, and
        // its first frame sizes the movie.
        std::shared_ptr<RegionImageSource> picked;
        RecordingCaptureSetup setup;
        if (request.target.isDesktopPickedWindow()) {
            PickedWindowStream stream = request.service->openPickedWindow();
            setup = makePickedWindowCaptureSetup(stream.pixelSize, stream.pointPixelScale, options);
            picked = std::move(stream.source);
            session->region = picked;
        } else {
            setup = makeRecordingCaptureSetup(request.target, options, request.excludedBundleID, request.ownProcessID, *request.service);
        }
        if (options.codec == RecordingCodec::hevc && !capabilities.hevcKeepsUp(setup.moviePixels, options.fps()))
            throw RecordingError(RecordingError::Case::codecUnsupported);
        // The capture opens before the encoder: its frame buffers are touched
        // beside the stream (X11RegionSource) while the encoder opens, not
        // while the first frames wait for them. Pages faulted in then cost
        // hundreds of milliseconds on a busy machine that has to gather huge
        // pages, and a capture that took them passed over a dozen slots.
        ScreenFramePacer::Capture capture;
        if (picked) {
            capture = [picked] { return picked->captureFrame(); };
        } else if (setup.windowID) {
            capture = [service = request.service, id = *setup.windowID, size = setup.capturePixels] {
                return service->captureWindow(WindowCaptureTarget { id, std::nullopt, std::nullopt }, size);
            };
        } else {
            std::shared_ptr<RegionImageSource> region
                = request.service->openRegion(setup.displayID, setup.sourceRect, setup.capturePixels, setup.excludedProcesses);
            capture = [region] { return region->captureFrame(); };
            session->region = region;
        }
        if (options.showsCursor || options.highlightsClicks)
            capture = capturingPointer(std::move(capture), request.pointer(), setup, options);
        RecordingWriter::Settings settings;
        settings.width = setup.moviePixels.width();
        settings.height = setup.moviePixels.height();
        settings.options = options;
        settings.microphone = options.microphone;
        settings.cameraOverlay = request.camera;
        session->queue = std::make_shared<SerialExecutor>("recording-output");
        // As many pictures again may wait while the encoder catches up with
        // its start; all that wait for the writer's opening fit in the two.
        settings.startHeldFrames = RecordingWriter::encodeBacklogFrames(settings);
        auto gate = std::make_shared<RecordingOutputGate>(session->queue, RecordingWriter::encodeBacklogFrames(settings) + settings.startHeldFrames);
        session->gate = gate;
        session->pacer = std::make_unique<ScreenFramePacer>(
            options.fps(), capture, [gate](QImage image, MediaTime time) { gate->screenFrame(std::move(image), time); },
            [gate](std::exception_ptr error) { gate->captureStopped(error); });
        // The writer opens on the output queue, ahead of every frame and
        // sound piece: what the capture takes meanwhile waits behind it. Its
        // failures (the folder refused) come after the share has answered.
        auto openWriter = std::make_shared<std::packaged_task<void()>>(
            [settings, coreLoad, gate, directory = request.outputDirectory, session = std::weak_ptr<Session>(session),
                failure = request.failure, writerOpening = request.writerOpening]() mutable {
                if (writerOpening)
                    writerOpening();
                prepareRecordingFolder(directory);
                settings.file = makeRecordingOutputPath(directory, QDateTime::currentDateTime());
                settings.freeCoresAtStart = coreLoad.freeCoresOverAtLeast(std::chrono::milliseconds(20));
                auto output = std::make_shared<RecordingStreamOutput>(std::make_unique<RecordingWriter>(settings), failure);
                if (auto opening = session.lock())
                    opening->output = output; // read once the opening is over
                gate->open(std::move(output));
            });
        writerOpened = openWriter->get_future();
        session->queue->post([openWriter] { (*openWriter)(); });
        // The desktop has answered: the countdown may run, and the first
        // frame may be taken, while the rest opens.
        captureOpen(session);
        auto openAudio = [&](AudioInputKind kind, const std::optional<std::string>& device) {
            auto source = request.audio(kind, device);
            const bool isMicrophone = kind == AudioInputKind::microphone;
            request.abandonment->asks(source.get());
            try {
                source->start([gate, isMicrophone](AudioSampleBuffer buffer) { gate->audio(std::move(buffer), isMicrophone); },
                    [changed = request.soundChanged, kind](const AudioInputChange& change) { changed(kind, change); });
            } catch (...) {
                request.abandonment->doneAsking();
                throw;
            }
            request.abandonment->doneAsking();
            session->audio.push_back(std::move(source));
        };
        request.abandonment->throwIfAbandoned();
        // The sound opens now, before the encoder is open and at most a few
        // hundredths of a second after a first frame taken at once: the
        // output keeps its first pieces until the first picture and leaves
        // out what came before it.
        if (options.systemAudio)
            openAudio(AudioInputKind::systemAudio, std::nullopt);
        if (options.microphone)
            openAudio(AudioInputKind::microphone, options.microphoneDeviceID);
        std::exchange(writerOpened, {}).get();
    } catch (...) {
        // A writer still opening is let finish, so that the movie file it made goes too.
        if (writerOpened.valid())
            writerOpened.wait();
        session->discard();
        throw;
    }
    return session;
}

void ScreenRecorder::awaitSettledScreen(std::uint64_t generation, std::shared_ptr<Session> session, StartCompletion completion)
{
    // Where the capture takes in the app's own windows (a screen the desktop
    // shares on Wayland), the first frame waits for the desktop's pictures
    // sent after this moment to settle: composed without the countdown's
    // badge and veil the app has just hidden (the newest picture now, and
    // the first one after, may still show them). A screen that keeps changing
    // is waited for only briefly. Meanwhile the recording is still opening:
    // a cancel discards it and answers the begin.
    auto opening = std::make_shared<Opening>();
    opening->generation = generation;
    opening->session = session;
    opening->begin = std::move(completion);
    m_opening = opening;
    std::weak_ptr<ScreenRecorder*> self = m_self;
    m_startWorker->post([self, opening, region = session->region, hidden = std::chrono::steady_clock::now()] {
        region->awaitPictureAfter(hidden, firstPictureLimit);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - hidden);
        static const Logger firstFrameLog("com.kivo.vesk", "recording");
        firstFrameLog.info("First frame after " + std::to_string(waited.count()) + " ms, once the shared screen's pictures had settled");
        MainThread::post([self, opening] {
            auto alive = self.lock();
            if (!alive || !*alive || (*alive)->m_opening != opening)
                return; // cancelled meanwhile: the cancel answered the begin
            (*alive)->m_opening.reset();
            (*alive)->startDone(opening->generation, opening->session, nullptr, std::exchange(opening->begin, nullptr), true);
        });
    });
}

void ScreenRecorder::startDone(
    std::uint64_t generation, std::shared_ptr<Session> session, std::exception_ptr error, StartCompletion completion, bool settled)
{
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const RecordingError&) {
        } catch (const CaptureError&) {
        } catch (...) {
            // The user refused the desktop's own prompt (a Wayland screen
            // share), or the permission is gone.
            if (CaptureServiceError::declinedByUser(error) || (m_env.permission && !m_env.permission()))
                error = std::make_exception_ptr(CaptureError::permissionDenied());
        }
        if (generation != m_generation) {
            completion(std::make_exception_ptr(CaptureError::cancelled()));
            return;
        }
        // The caller hears the error before the state says the attempt
        // failed, but the recorder is free already: a caller that starts
        // anew on hearing it (from inside the alert that tells the user) is
        // not refused as if this start still ran.
        m_state = RecordingState::failed(recordingFailureMessage(error));
        completion(error);
        if (std::exchange(m_stopOnceOpen, std::nullopt))
            answerStopWaiters(error);
        if (generation == m_generation)
            setState(RecordingState::failed(recordingFailureMessage(error)));
        return;
    }
    if (generation != m_generation) {
        // Cancelled while it opened: nothing of it stays.
        session->discard();
        completion(std::make_exception_ptr(CaptureError::cancelled()));
        return;
    }
    if (!settled && session->region && session->region->takesInOwnWindows())
        return awaitSettledScreen(generation, std::move(session), std::move(completion));
    m_session = session;
    // The first frame's slot is now, unless begin took it already.
    session->takeFrames();
    setState(RecordingState::recording(std::chrono::nanoseconds(0)));
    startTicker();
    completion(nullptr);
    if (auto failure = std::exchange(m_failureWhileStarting, nullptr); failure && generation == m_generation)
        handleFailure(generation, failure);
    if (auto pending = std::exchange(m_stopOnceOpen, std::nullopt); pending && generation == m_generation && m_session && !m_finishing)
        finish(pending->at);
}

void ScreenRecorder::startTicker()
{
    std::weak_ptr<ScreenRecorder*> self = m_self;
    m_ticker = m_env.clock->scheduleRepeating(std::chrono::milliseconds(200), [self] {
        if (auto alive = self.lock(); alive && *alive)
            (*alive)->tick();
    });
}

namespace {

std::chrono::nanoseconds asDuration(const MediaTime& t)
{
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(t.seconds() * 1e9)));
}

}

RecordingTimeline ScreenRecorder::Session::timeline()
{
    return onQueue([output = output] { return output->writer().timeline(); });
}

void ScreenRecorder::tick()
{
    if (!m_session)
        return;
    // Read off the timeline now, as it is reported, not when the output queue
    // came to the question: its answer takes tens of milliseconds to come
    // back on a busy machine, and a time read there ran behind by that much.
    const MediaTime elapsed = m_session->timeline().elapsed(hostTimeNow());
    if (m_state.kind == RecordingState::Kind::recording)
        setState(RecordingState::recording(asDuration(elapsed)));
    else if (m_state.kind == RecordingState::Kind::paused)
        setState(RecordingState::paused(asDuration(elapsed)));
}

void ScreenRecorder::pause()
{
    switchPause(true);
}

void ScreenRecorder::resume()
{
    switchPause(false);
}

void ScreenRecorder::switchPause(bool pausing)
{
    const auto from = pausing ? RecordingState::Kind::recording : RecordingState::Kind::paused;
    if (m_state.kind != from || !m_session)
        return;
    // The time recorded at the very moment of the switch: a resume reports
    // what the pause did, to the nanosecond.
    const MediaTime elapsed = m_session->onQueue([output = m_session->output, pausing] {
        MediaTime now = hostTimeNow();
        if (pausing)
            output->pause(now);
        else
            output->resume(now);
        return output->elapsed(now);
    });
    setState(pausing ? RecordingState::paused(asDuration(elapsed)) : RecordingState::recording(asDuration(elapsed)));
}

void ScreenRecorder::stop(StopCompletion completion)
{
    if (m_state.kind == RecordingState::Kind::finished) {
        completion(m_state.url);
        return;
    }
    if (m_finishing) {
        m_stopWaiters.push_back(std::move(completion));
        return;
    }
    if (!m_session && m_opening && m_opening->begin) {
        // Begun while the writer still opens (seconds for a busy machine's
        // first recording): the capture ends now, and what it took goes into
        // the movie once the writer is open, rather than nothing at all.
        if (!m_stopOnceOpen) {
            std::optional<MediaTime> at;
            if (m_opening->capturing && m_opening->capturing->takingFrames) {
                at = hostTimeNow();
                m_opening->capturing->pacer->stop();
            }
            m_stopOnceOpen = PendingStop { at };
        }
        m_stopWaiters.push_back(std::move(completion));
        return;
    }
    if (!m_session) {
        completion(std::make_exception_ptr(RecordingError::invalidState()));
        return;
    }
    m_stopWaiters.push_back(std::move(completion));
    finish();
}

void ScreenRecorder::answerStopWaiters(std::exception_ptr error)
{
    auto waiters = std::exchange(m_stopWaiters, {});
    for (auto& waiter : waiters)
        waiter(error);
}

void ScreenRecorder::finish(std::optional<MediaTime> at)
{
    m_finishing = true;
    m_ticker.cancel();
    setState(RecordingState::finishing());
    const MediaTime stopTime = at.value_or(hostTimeNow());
    m_session->stopTime = stopTime;
    // A sound reader that fell behind hands over its kept sound as it stops,
    // some of it taken after the stop: ended here, as a pause ends it, the
    // timeline leaves that out, so the sound never runs past the pictures.
    m_session->queue->post([output = m_session->output, stopTime] { output->pause(stopTime); });
    stopInputs(*m_session);
    std::weak_ptr<ScreenRecorder*> self = m_self;
    const std::uint64_t generation = m_generation;
    m_session->queue->post([output = m_session->output, stopTime, self, generation] {
        output->finish(stopTime, [self, generation](RecordingWriter::Result result) {
            MainThread::post([self, generation, result] {
                if (auto alive = self.lock(); alive && *alive)
                    (*alive)->finishDone(generation, result);
            });
        });
    });
}

void ScreenRecorder::finishDone(std::uint64_t generation, const std::variant<std::filesystem::path, std::exception_ptr>& result)
{
    if (generation != m_generation)
        return;
    auto waiters = std::move(m_stopWaiters);
    m_stopWaiters.clear();
    m_finishing = false;
    auto session = std::move(m_session);
    m_session.reset();
    if (session)
        keepCounters(*session);
    if (const auto* file = std::get_if<std::filesystem::path>(&result)) {
        setState(RecordingState::finished(*file));
        for (auto& waiter : waiters)
            waiter(*file);
        return;
    }
    auto error = std::get<std::exception_ptr>(result);
    if (session)
        session->onQueue([output = session->output] { output->cancel(); });
    if (std::exchange(m_captureEnded, false) && waiters.empty() && isNoVideo(error)) {
        // The user ended the desktop's share before its first picture came
        // (GNOME's indicator as the countdown ended): nothing was recorded,
        // and nothing failed that the user would need telling.
        static const Logger endLog("com.kivo.vesk", "recording");
        endLog.info("The capture ended before its first picture: nothing recorded");
        setState(RecordingState::idle());
        return;
    }
    for (auto& waiter : waiters)
        waiter(error);
    if (generation == m_generation)
        setState(RecordingState::failed(recordingFailureMessage(error)));
}

void ScreenRecorder::handleFailure(std::uint64_t generation, std::exception_ptr error)
{
    if (generation == m_generation && m_state.kind == RecordingState::Kind::starting && !m_session) {
        // The capture already runs while the start's answer is on its way: the
        // failure is handled once the recording has its session.
        if (!m_failureWhileStarting)
            m_failureWhileStarting = error;
        return;
    }
    if (generation != m_generation || m_finishing || !m_session)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const RecordingError&) {
        auto session = std::move(m_session);
        m_session.reset();
        stopInputs(*session);
        session->onQueue([output = session->output] { output->cancel(); });
        m_ticker.cancel();
        answerStopWaiters(error); // a stop that waited for the writer's opening
        setState(RecordingState::failed(recordingFailureMessage(error)));
    } catch (...) {
        // The capture ended by itself: the movie keeps what was recorded.
        // Only the user's own end of the share, before anything was
        // recorded, goes untold; a stream that failed is said.
        m_captureEnded = CaptureServiceError::endedByUser(error);
        finish();
    }
}

void ScreenRecorder::cancel()
{
    ++m_generation;
    m_ticker.cancel();
    auto session = std::move(m_session);
    m_session.reset();
    const std::shared_ptr<Opening> opening = std::exchange(m_opening, nullptr);
    if (opening && opening->session)
        session = opening->session; // opened, no frame taken yet
    else if (opening && opening->capturing) {
        // The rest goes once it has opened (opened, discard); the movie file
        // goes now, and the sound server is asked no longer.
        opening->capturing->pacer->stop();
        opening->capturing->gate->abandon();
    }
    if (opening)
        opening->abandonment->abandon();
    auto waiters = std::move(m_stopWaiters);
    m_stopWaiters.clear();
    m_stopOnceOpen.reset();
    m_finishing = false;
    m_captureEnded = false;
    setState(RecordingState::idle());
    if (session) {
        stopInputs(*session);
        session->onQueue([output = session->output] {
            output->cancelFinish();
            output->cancel();
        });
        keepCounters(*session);
    }
    for (auto& waiter : waiters)
        waiter(std::make_exception_ptr(CaptureError::cancelled()));
    if (opening && opening->begin)
        opening->begin(std::make_exception_ptr(CaptureError::cancelled()));
}

void ScreenRecorder::stopInputs(Session& session)
{
    session.stopInputs();
}

namespace {

std::string soundGapClock(const MediaTime& movieTime)
{
    const auto seconds = static_cast<long>(std::floor(std::max(0.0, movieTime.seconds())));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
    return text;
}

}

void ScreenRecorder::soundInputChanged(std::uint64_t generation, AudioInputKind input, const AudioInputChange& change)
{
    if (generation != m_generation)
        return;
    // Where the recording stands at that moment; before its first picture, its start.
    MediaTime movieTime = MediaTime::zero();
    if (m_session && m_session->output)
        movieTime = m_session->onQueue([output = m_session->output, at = change.at] {
            const RecordingTimeline& timeline = output->writer().timeline();
            return timeline.map(at).value_or(timeline.elapsed(at));
        });
    static const Logger soundGapLog("com.kivo.vesk", "recording");
    const std::string inputName = input == AudioInputKind::microphone ? "microphone" : "system sound";
    if (!change.available) {
        soundGapLog.error("The recording's " + inputName + " stopped at " + soundGapClock(movieTime) + ": the sound server went away ("
            + change.reason + ")");
        m_soundGaps.push_back({ input, movieTime, std::nullopt });
        return;
    }
    for (auto gap = m_soundGaps.rbegin(); gap != m_soundGaps.rend(); ++gap) {
        if (gap->input != input || gap->until)
            continue;
        soundGapLog.notice("The recording's " + inputName + " is back at " + soundGapClock(movieTime));
        if (movieTime <= gap->from)
            m_soundGaps.erase(std::next(gap).base()); // lost and back within a pause: the movie misses nothing
        else
            gap->until = movieTime;
        return;
    }
}

void ScreenRecorder::keepCounters(Session& session)
{
    m_counters.captured = session.pacer ? session.pacer->capturedFrames() : 0;
    m_counters.skippedSlots = session.pacer ? session.pacer->skippedSlots() : 0;
    m_counters.captureMilliseconds = session.pacer && m_counters.captured > 0
        ? std::chrono::duration<double, std::milli>(session.pacer->captureTime()).count() / static_cast<double>(m_counters.captured)
        : 0;
    m_counters.lateCaptures = session.pacer ? session.pacer->lateCaptures() : 0;
    m_counters.capturePhaseMoves = session.pacer ? session.pacer->phaseMoves() : 0;
    m_counters.captureStamps = session.pacer ? session.pacer->captureStamps() : std::vector<ScreenFramePacer::CaptureStamp> {};
    m_counters.longestCaptureLateMilliseconds
        = session.pacer ? std::chrono::duration<double, std::milli>(session.pacer->longestLateness()).count() : 0;
    m_counters.presetStepSeconds = session.onQueue([output = session.output] { return output->writer().presetStepSeconds(); });
    m_counters.droppedSeconds = session.onQueue([output = session.output] { return output->writer().droppedFrameSeconds(); });
    m_counters.frameBuffersMade = session.region ? session.region->frameBuffersMade() : std::nullopt;
    m_counters.videoEncoder = session.onQueue([output = session.output] { return output->writer().videoEncoder().encoder; });
    m_counters.startingPreset = session.onQueue([output = session.output] { return output->writer().startingPreset(); });
    m_counters.freeCoresAtStart = session.onQueue([output = session.output] { return output->writer().freeCoresAtStart(); });
    m_counters.encoderWarmUpPictures = session.onQueue([output = session.output] { return output->writer().encoderWarmUpPictures(); });
    m_counters.droppedWhileOpening = session.gate ? session.gate->droppedWhileOpening() : 0;
    m_counters.deepestWhileOpening = session.gate ? session.gate->deepestWhileOpening() : 0;
    m_counters.droppedByWriter = session.onQueue([output = session.output] { return output->writer().droppedFrames(); });
    m_counters.appended = session.onQueue([output = session.output] { return output->writer().appendedFrames(); });
    m_counters.deepestEncodeBacklog = session.onQueue([output = session.output] { return output->writer().deepestEncodeBacklog(); });
    m_counters.deepestStartHeld = session.onQueue([output = session.output] { return output->writer().deepestStartHeld(); });
    m_counters.largestEncodeBacklogMegabytes = session.onQueue(
        [output = session.output] { return static_cast<double>(output->writer().largestEncodeBacklogBytes()) / (1 << 20); });
    m_counters.recordedSeconds = session.onQueue(
        [output = session.output, stop = session.stopTime.value_or(hostTimeNow())] { return output->elapsed(stop).seconds(); });
    m_counters.encodeProfile = session.onQueue([output = session.output] { return output->writer().encodeProfile(); });
    // What a recording lost, and where: a slot the capture thread missed, or a
    // frame that found the encoder too far behind.
    static const Logger recorderCountersLog("com.kivo.vesk", "recording");
    recorderCountersLog.info("Recording ended: " + std::to_string(m_counters.appended) + " frames to the encoder, "
        + std::to_string(m_counters.skippedSlots) + " slots missed by the capture (" + std::to_string(m_counters.lateCaptures) + " captures began over half a frame late, the latest "
        + std::to_string(std::lround(m_counters.longestCaptureLateMilliseconds)) + " ms; the captures moved within their slots "
        + std::to_string(m_counters.capturePhaseMoves) + " times, away from the screen's changes), " + std::to_string(m_counters.droppedByWriter)
        + " frames dropped behind the encoder, " + std::to_string(m_counters.droppedWhileOpening) + " while it opened (at most "
        + std::to_string(m_counters.deepestWhileOpening) + " waited for its opening), at most " + std::to_string(m_counters.deepestEncodeBacklog) + " waiting for it"
        + " and " + std::to_string(m_counters.deepestStartHeld) + " for room in its queue as it caught up with its start"
        + describeEncodeProfile(m_counters.encodeProfile));
}

}
