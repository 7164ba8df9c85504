#include "KivoVeskApp/Recording/VeskRecordingFlow.h"

#include "KivoVeskApp/Recording/RecordingAppLog.h"
#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Recording/RecordingOutputRefusal.h"
#include "KivoVesk/Recording/ScreenRecording.h"
#include "KivoVeskApp/Recording/VeskRecordingPreferences.h"
#include "KivoVeskApp/Review/RecordingQuickSaveName.h"
#include "Platform/AtomicFile.h"
#include "Platform/CancelledError.h"
#include "Platform/Error.h"
#include "KivoCore/Jobs/FileWriteError.h"
#include "Platform/Localization.h"
#include "Platform/Log.h"
#include "Platform/MainThread.h"
#include "Platform/NameInSentence.h"


#include <cerrno>

namespace kivo {

namespace {

// The user backed out (Escape on the overlay, the desktop's dialog
// dismissed): nothing to report.
bool isRecordingCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CaptureError& capture) {
        return capture.kind() == CaptureError::Case::cancelled;
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
    }
    return false;
}

}

// The session task: started by a request, run on a later turn of the event loop.
struct VeskRecordingFlow::Preparation {
    bool cancelled = false;
};

VeskRecordingFlow::VeskRecordingFlow(ScreenRecording& engine, Defaults& defaults, std::filesystem::path directory, Effects effects)
    : m_engine(&engine)
    , m_defaults(&defaults)
    , m_directory(std::move(directory))
    , m_effects(std::move(effects))
{
    if (!m_effects.requestNow)
        m_effects.requestNow = [] { return Clock::system().now(); };
}

VeskRecordingFlow::~VeskRecordingFlow() = default;

void VeskRecordingFlow::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit changed();
}

void VeskRecordingFlow::notifyChange()
{
    if (onChange)
        onChange();
}

std::chrono::nanoseconds VeskRecordingFlow::elapsed() const
{
    if (m_state.kind == RecordingState::Kind::recording || m_state.kind == RecordingState::Kind::paused)
        return m_state.elapsed;
    return m_lastElapsed;
}

void VeskRecordingFlow::requestRecording(std::optional<CapturableWindow> window)
{
    MainThread::assertCurrent();
    if (m_phase != Phase::idle || m_preparation)
        return;
    const Clock::Instant now = m_effects.requestNow();
    // A key held down or a double click asks twice: the second is the same request.
    if (m_lastRecordingRequest && now - *m_lastRecordingRequest < repeatWindow)
        return;
    m_lastRecordingRequest = now;
    auto preparation = std::make_shared<Preparation>();
    m_preparation = preparation;
    MainThread::post([this, alive = std::weak_ptr<bool>(m_alive), preparation, window = std::move(window)] {
        if (!alive.expired())
            runSession(preparation, window);
    });
}

void VeskRecordingFlow::runSession(const std::shared_ptr<Preparation>& preparation, std::optional<CapturableWindow> window)
{
    if (m_phase != Phase::idle)
        return;
    const std::int64_t generation = ++m_generation;
    setPhase(Phase::preparing);
    notifyChange();
    // While the user chooses the target, the recorder may open ahead what a
    // process's first recording opens slowly (its encoder).
    const VeskRecordingPreferences preferences(*m_defaults);
    RecordingOptions expected;
    expected.codec = preferences.readCodec();
    expected.frameRate = preferences.readFrameRate();
    expected.resolution = preferences.readResolution();
    m_engine->expectRecording(expected);
    if (!m_effects.prepare)
        return sessionFailed(generation, std::make_exception_ptr(CaptureError::noContent()));
    m_effects.prepare(std::move(window),
        [this, alive = std::weak_ptr<bool>(m_alive), preparation, generation](std::optional<Prepared> prepared, std::exception_ptr error) {
            if (alive.expired())
                return;
            if (error)
                return sessionFailed(generation, error);
            if (preparation->cancelled)
                return sessionFailed(generation, std::make_exception_ptr(CancelledError()));
            if (m_generation != generation)
                return; // a newer request or a cancel owns the flow now
            try {
                prepareRecordingFolder(m_directory);
            } catch (const RecordingOutputRefusal&) {
                return sessionFailed(generation, std::current_exception());
            }
            startEngine(generation, *prepared);
        });
}

VeskRecordingFlow::Done VeskRecordingFlow::sessionStep(std::int64_t generation, bool opened, std::function<void()> next)
{
    return [this, alive = std::weak_ptr<bool>(m_alive), generation, opened, next = std::move(next)](std::exception_ptr error) {
        if (alive.expired())
            return;
        if (error)
            return sessionFailed(generation, error, opened);
        if (m_generation == generation)
            next(); // otherwise a newer request or a cancel owns the flow now
    };
}

void VeskRecordingFlow::startEngine(std::int64_t generation, const Prepared& prepared)
{
    std::optional<CameraOverlay> camera = m_effects.cameraOverlay ? m_effects.cameraOverlay() : std::nullopt;
    // The recorder opens first (on Wayland the desktop asks the user to share
    // the screen): the countdown is the last thing the user sees before the
    // first frame, and the encoder opens while it runs.
    m_engine->prepare(prepared.target, prepared.options, ownBundleIdentifier, m_directory, std::move(camera),
        sessionStep(generation, false, [this, generation, beforeFirstFrame = prepared.beforeFirstFrame] {
            if (!beforeFirstFrame)
                return beginEngine(generation);
            auto countedDown = [this, alive = std::weak_ptr<bool>(m_alive), generation] {
                if (alive.expired() || m_generation != generation || m_phase != Phase::preparing || m_countedDown)
                    return;
                m_countedDown = true;
                emit changed();
                updateHotKeys(); // the stop key now
                notifyChange();
            };
            beforeFirstFrame(std::move(countedDown), sessionStep(generation, true, [this, generation] { beginEngine(generation); }));
        }));
}

void VeskRecordingFlow::beginEngine(std::int64_t generation)
{
    if (m_effects.beforeBegin) {
        return m_effects.beforeBegin([this, alive = std::weak_ptr<bool>(m_alive), generation] {
            if (!alive.expired() && m_generation == generation && m_phase == Phase::preparing && !m_beginning)
                beginRecorder(generation);
        });
    }
    beginRecorder(generation);
}

void VeskRecordingFlow::beginRecorder(std::int64_t generation)
{
    m_beginning = true;
    emit changed();
    updateHotKeys(); // the stop key now
    notifyChange();
    m_engine->begin(sessionStep(generation, false, [this] {
        m_beginning = false;
        if (m_phase != Phase::preparing)
            return; // stopped while it began: the stop's answer ends the session
        setPhase(Phase::active);
        recordingAppLog().info("Recording started");
        notifyChange();
    }));
}

void VeskRecordingFlow::sessionFailed(std::int64_t generation, std::exception_ptr error, bool opened)
{
    if (m_generation != generation)
        return;
    // The user backed out of the target's overlay: a request after that is a
    // new one, not the key's repeat. (A session that already ended has
    // nothing of the user's to tell.)
    if (m_phase != Phase::idle && isRecordingCancellation(error)) {
        m_lastRecordingRequest.reset();
        recordingAppLog().info("Recording cancelled before it began");
    }
    reset();
    if (opened)
        m_engine->cancel(); // what it opened goes, and with it the movie file
    m_engine->recordingNotExpected(); // the memory made ready while the user chose goes too
    report(error);
}

void VeskRecordingFlow::stop(std::function<void()> done)
{
    if (!canStop()) {
        if (done)
            done();
        return;
    }
    if (m_phase == Phase::preparing && !m_beginning) {
        // The countdown is over, the recorder not begun: nothing was
        // recorded, and nothing is left to review or to tell.
        recordingAppLog().info("Recording stopped before it began: nothing recorded");
        return cancel(std::move(done));
    }
    const std::int64_t generation = m_generation;
    setPhase(Phase::finishing);
    updateHotKeys();
    notifyChange();
    m_engine->stop([this, alive = std::weak_ptr<bool>(m_alive), generation, done = std::move(done)](ScreenRecording::StopResult result) {
        if (!alive.expired() && m_generation == generation && m_phase == Phase::finishing) {
            reset();
            if (const auto* movie = std::get_if<std::filesystem::path>(&result)) {
                deliver(*movie);
            } else {
                report(std::get<std::exception_ptr>(result));
            }
        }
        if (done)
            done();
    });
}

void VeskRecordingFlow::togglePause()
{
    if (m_phase != Phase::active)
        return;
    if (m_state.kind == RecordingState::Kind::paused)
        m_engine->resume();
    else
        m_engine->pause();
}

void VeskRecordingFlow::cancel(std::function<void()> done)
{
    if (m_phase == Phase::idle || m_phase == Phase::cancelling) {
        if (done)
            done();
        return;
    }
    setPhase(Phase::cancelling);
    m_lastRecordingRequest.reset(); // the user's answer: the next request is a new one
    const std::int64_t generation = ++m_generation;
    if (m_preparation) {
        m_preparation->cancelled = true;
        m_preparation = nullptr;
    }
    if (m_effects.closeOverlay)
        m_effects.closeOverlay();
    updateHotKeys();
    notifyChange();
    m_engine->cancel();
    if (m_generation == generation && m_phase == Phase::cancelling)
        reset();
    if (done)
        done();
}

void VeskRecordingFlow::reset()
{
    m_beginning = false;
    m_countedDown = false;
    setPhase(Phase::idle);
    if (!(m_state == RecordingState::idle()) || m_lastElapsed.count() != 0) {
        m_state = RecordingState::idle();
        m_lastElapsed = std::chrono::nanoseconds(0);
        emit changed();
    }
    m_preparation = nullptr;
    if (m_effects.closeOverlay)
        m_effects.closeOverlay();
    updateHotKeys();
    notifyChange();
}

void VeskRecordingFlow::report(std::exception_ptr error)
{
    if (isRecordingCancellation(error))
        return;
    try {
        std::rethrow_exception(error);
    } catch (const CaptureError& capture) {
        if (capture.kind() == CaptureError::Case::permissionDenied) {
            if (m_effects.permissionHelp)
                m_effects.permissionHelp();
            return;
        }
    } catch (...) {
    }
    if (m_effects.presentError)
        m_effects.presentError(error);
}

void VeskRecordingFlow::deliver(const std::filesystem::path& movie)
{
    if (m_effects.review)
        m_effects.review(movie);
    const std::vector<RecordingSoundGap> gaps = m_engine->soundGaps();
    if (!gaps.empty() && m_effects.tellSoundGaps)
        m_effects.tellSoundGaps(movie, gaps);
}

void VeskRecordingFlow::handleEngineState(const RecordingState& state)
{
    if (m_phase == Phase::idle || m_phase == Phase::cancelling)
        return;
    const auto secondsBefore = std::chrono::duration_cast<std::chrono::seconds>(elapsed()).count();
    const bool wasPaused = m_state.kind == RecordingState::Kind::paused;
    if (!(m_state == state)) {
        m_state = state;
        emit changed();
    }
    if (state.kind == RecordingState::Kind::recording || state.kind == RecordingState::Kind::paused)
        m_lastElapsed = state.elapsed;
    const bool running = m_phase == Phase::active || m_phase == Phase::preparing;
    if (state.kind == RecordingState::Kind::failed && running) {
        ++m_generation;
        reset();
        if (m_effects.presentError)
            m_effects.presentError(std::make_exception_ptr(VeskRecordingEngineFailure(state.message)));
        return;
    }
    if (state.kind == RecordingState::Kind::finished && running) {
        // The engine ended by itself (the target went away): review what it has.
        ++m_generation;
        reset();
        deliver(state.url);
        return;
    }
    if (state.kind == RecordingState::Kind::idle && running) {
        // The recorder let go with nothing recorded: the user ended the
        // desktop's share before its first picture, which answers the
        // session as a cancel would. Nothing to review, nothing to tell.
        ++m_generation;
        m_lastRecordingRequest.reset();
        recordingAppLog().info("Recording ended before its first picture: nothing recorded");
        reset();
        return;
    }
    if (m_phase != Phase::active)
        return;
    const auto secondsNow = std::chrono::duration_cast<std::chrono::seconds>(elapsed()).count();
    if (secondsNow != secondsBefore || wasPaused != (state.kind == RecordingState::Kind::paused))
        notifyChange();
}

void VeskRecordingFlow::prepareForQuit(std::function<void(bool)> answer)
{
    // Once the recorder has begun (its encoder may still be opening, over a
    // second on a busy machine) the capture runs: a quit keeps what it took,
    // as a stop does. Before that nothing was recorded, and the session goes.
    if (m_phase == Phase::preparing && !m_beginning)
        return cancel([this, answer] { answer(m_phase == Phase::idle); });
    if (!canStop())
        return answer(m_phase == Phase::idle);
    const std::int64_t generation = m_generation;
    setPhase(Phase::finishing);
    updateHotKeys();
    notifyChange();
    m_engine->stop([this, alive = std::weak_ptr<bool>(m_alive), generation, answer](ScreenRecording::StopResult result) {
        if (alive.expired())
            return answer(false);
        const bool current = m_generation == generation && m_phase == Phase::finishing;
        if (const auto* error = std::get_if<std::exception_ptr>(&result)) {
            if (current) {
                reset();
                report(*error);
            }
            return answer(false);
        }
        if (!current)
            return answer(false);
        finishIntoQuickSave(generation, std::get<std::filesystem::path>(result), answer);
    });
}

std::filesystem::path VeskRecordingFlow::moveIntoFolder(
    const std::filesystem::path& movie, const std::filesystem::path& folder, const BeforeMove& beforeMove)
{
    // A name taken between the search and the move is searched again.
    constexpr int moveAttempts = 100;
    std::filesystem::path destination = folder / movie.filename();
    try {
        std::error_code made;
        std::filesystem::create_directories(folder, made);
        // "Exists" is what the system says of a file where the folder goes
        // (named with a final slash); the folder is what is wanting there.
        if (made == std::errc::file_exists)
            made = std::make_error_code(std::errc::not_a_directory);
        if (made)
            throw std::filesystem::filesystem_error("cannot make the folder", folder, made);
        for (int attempt = 1;; ++attempt) {
            destination = RecordingQuickSaveName::firstFree(folder, movie.filename().string());
            if (beforeMove)
                beforeMove(destination);
            try {
                // Never over a file that appeared meanwhile: the move fails instead.
                moveNoReplace(movie, destination);
                return destination;
            } catch (const std::filesystem::filesystem_error& error) {
                if (error.code() != std::errc::file_exists || attempt >= moveAttempts)
                    throw;
            }
        }
    } catch (const std::filesystem::filesystem_error& error) {
        throw Error(deliveryFailure(destination, error.code()));
    }
}

std::string VeskRecordingFlow::deliveryFailure(const std::filesystem::path& destination, std::error_code code)
{
    // A folder on another disk takes a copy of the movie, which a full disk
    // refuses; the user learns which folder is full, in words of the app.
    const bool full = (code.category() == std::generic_category() || code.category() == std::system_category())
        && (code.value() == ENOSPC || code.value() == EDQUOT);
    if (!full)
        return FileWriteError::describe(destination, code);
    const std::string folder = destination.parent_path().filename().string();
    return fillingPlaceholders(localized("KivoVeskApp", "There isn’t enough space in the folder “%@” for the recording “%@”."),
        { nameInSentence(folder.empty() ? destination.parent_path().string() : folder), nameInSentence(destination.filename().string()) });
}

void VeskRecordingFlow::finishIntoQuickSave(
    std::int64_t generation, const std::filesystem::path& movie, std::function<void(bool)> answer)
{
    try {
        if (!m_effects.quickSaveFolder)
            throw std::filesystem::filesystem_error("no quick-save folder", std::make_error_code(std::errc::no_such_file_or_directory));
        const std::filesystem::path destination = moveIntoFolder(movie, m_effects.quickSaveFolder());
        recordingAppLog().notice("Kivo Vesk recording finalized to " + redacted(destination.string()));
        reset();
        answer(true);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (m_generation == generation && m_phase == Phase::finishing) {
            reset();
            report(error);
            if (m_effects.review)
                m_effects.review(movie); // never lost silently
        }
        answer(false);
    }
}

}
