// The review model's outputs (save, copy, drag out), the bookkeeping after
// each, the end of a review, and the text form of review times.
#include "KivoVeskApp/Review/RecordingReviewModel.h"

#include "KivoVesk/VideoEdit/MovieContainerHandoff.h"
#include "KivoVeskApp/EditorModel/VeskOutputError.h"
#include "KivoVeskApp/Review/RecordingFilePromise.h"
#include "KivoVeskApp/Review/RecordingOutputCopy.h"
#include "Platform/AppClipboardWrites.h"
#include "KivoCore/Jobs/FileWriteError.h"
#include "Platform/Error.h"
#include "Platform/Localization.h"

#include <QtCore/QPointer>

#include <cmath>

namespace kivo {

namespace {

// Compares the resolved paths first, so that different spellings of one file, or a symbolic link
// to it, match. A destination that does not exist yet makes equivalent set its error code and
// answer false, which counts as a different file.
bool reviewSameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code error;
    const std::filesystem::path first = std::filesystem::weakly_canonical(std::filesystem::absolute(a), error);
    const std::filesystem::path second = std::filesystem::weakly_canonical(std::filesystem::absolute(b), error);
    if (first == second)
        return true;
    // Two names of one file (a hard link) are the same file too.
    return std::filesystem::equivalent(a, b, error);
}

// A save's movie is written first in the app's own folder (the edits, or a
// cut movie written anew); a write refused there for want of room is the
// user's file that could not be saved, and is said so, not by the work file's
// name in the system's words.
std::exception_ptr reviewSaveFailure(std::exception_ptr error, const std::filesystem::path& destination)
{
    // Rethrown only to look at its type. An error of another type, or an Error that carries no
    // write refusal, leaves the try block quietly, and the caller gets the original exception back
    // unchanged.
    try {
        std::rethrow_exception(error);
    } catch (const Error& failure) {
        if (const auto refusal = failure.writeRefusal())
            return std::make_exception_ptr(FileWriteError(destination, *refusal));
    } catch (...) {
    }
    return error;
}

}

// Saves in two asynchronous stages: renderedFile supplies the file that holds the edits, then
// copyRecordingOutput copies it to the destination. The file is copied and not moved because it
// may be the source itself or a cached render that later outputs reuse. If the model is destroyed
// between the stages, done is not called.
void RecordingReviewModel::writeOutput(const std::filesystem::path& destination, Qt::KeyboardModifiers modifiers,
    bool mayClose, std::function<void(std::exception_ptr)> done, CancellationToken request)
{
    // Refused before anything is rendered, since the copy would otherwise write over the very
    // movie it may be reading from.
    if (m_closed || reviewSameFile(destination, m_url)) {
        done(std::make_exception_ptr(FileWriteError(destination, std::make_error_code(std::errc::invalid_argument))));
        return;
    }
    // Taken before the first asynchronous step, so that the completion can tell whether the edits
    // on screen are still the ones this save began with.
    const std::optional<VideoEditList> captured = currentEdits();
    std::weak_ptr<bool> alive = m_alive;
    renderedFile(
        [this, alive, captured, destination, modifiers, mayClose, done = std::move(done)](
            std::optional<std::filesystem::path> rendered, std::exception_ptr error) mutable {
            if (alive.expired())
                return;
            if (error) {
                done(reviewSaveFailure(error, destination));
                return;
            }
            copyRecordingOutput(*rendered, destination, [this, alive, captured, destination, modifiers, mayClose, done](std::exception_ptr failure) {
                if (alive.expired())
                    return;
                // If the user splits a segment while the copy runs, the captured list no longer
                // equals the current one. The file is still written and done still reports
                // success, but the saved location and the clean mark stay as they were, so the
                // newer edit still counts as unsaved.
                if (!failure && holdsCurrentEdits(captured)) {
                    setSavedURL(destination);
                    markOutputCompleted(VeskOutputKind::save, modifiers, mayClose);
                }
                // Runs after markOutputCompleted may have asked the window to close, so it relies
                // on captured values alone and reads no member.
                done(failure);
            });
        },
        std::move(request));
}

// Wraps the rendered file in a promise and ties its acceptance back to this model. The promise
// comes first and the bookkeeping later: nothing is marked as delivered here, only in dropAccepted
// once a receiver takes the file.
void RecordingReviewModel::makeFilePromise(VeskAsync<std::shared_ptr<RecordingFilePromise>> done, CancellationToken request)
{
    const std::optional<VideoEditList> captured = currentEdits();
    std::weak_ptr<bool> alive = m_alive;
    renderedFile(
        [this, alive, captured, done = std::move(done)](std::optional<std::filesystem::path> rendered, std::exception_ptr error) mutable {
            if (alive.expired())
                return;
            if (error) {
                done(std::nullopt, error);
                return;
            }
            // The promise can outlive the review, so its callbacks hold a QPointer, which turns
            // null when the model is destroyed. A drop accepted after that does nothing.
            RecordingFilePromise::make(
                *rendered,
                [model = QPointer<RecordingReviewModel>(this), captured, done](
                    std::optional<std::shared_ptr<RecordingFilePromise>> promise, std::exception_ptr failure) {
                    if (failure) {
                        done(std::nullopt, failure);
                        return;
                    }
                    (*promise)->onAccepted = [model, captured](Qt::KeyboardModifiers flags) {
                        if (model)
                            model->dropAccepted(flags, captured);
                    };
                    done(promise, nullptr);
                },
                m_clock);
        },
        std::move(request));
}

// Builds on makeFilePromise, so a copy goes through the same render path as a drag. Unlike a drag
// it counts as delivered as soon as the pasteboard write succeeds, without waiting for a paste.
void RecordingReviewModel::copyToPasteboard(
    Pasteboard& pasteboard, Qt::KeyboardModifiers modifiers, VeskAsync<std::filesystem::path> done, CancellationToken request)
{
    const std::optional<VideoEditList> captured = currentEdits();
    std::weak_ptr<bool> alive = m_alive;
    makeFilePromise(
        [this, alive, captured, &pasteboard, modifiers, done = std::move(done)](
            std::optional<std::shared_ptr<RecordingFilePromise>> promise, std::exception_ptr error) {
            if (alive.expired())
                return;
            if (error) {
                done(std::nullopt, error);
                return;
            }
            // One replacing write: a refused write leaves the user's clipboard
            // as it was instead of empty.
            if (!AppClipboardWrites::shared().write(pasteboard, (*promise)->pasteboardItem())) {
                done(std::nullopt, std::make_exception_ptr(VeskOutputError::fileWriteUnknown()));
                return;
            }
            setNotice(QString::fromStdString(localized("RecordingReview", "Recording copied")));
            // The notice appears for every successful write, but the review is marked delivered
            // only if the edits did not change while the file was being prepared.
            if (holdsCurrentEdits(captured))
                markOutputCompleted(VeskOutputKind::copy, modifiers, true);
            done((*promise)->fileURL(), nullptr);
        },
        std::move(request));
}

// Acceptance can come long after the promise was made, with edits in between, so the captured list
// is compared again at this moment. After close() there is nothing left to mark.
void RecordingReviewModel::dropAccepted(Qt::KeyboardModifiers modifiers, const std::optional<VideoEditList>& captured)
{
    if (m_closed)
        return;
    if (holdsCurrentEdits(captured))
        markOutputCompleted(VeskOutputKind::drag, modifiers, true);
}

// Empty until the source description is loaded, because only then is there a history.
std::optional<VideoEditList> RecordingReviewModel::currentEdits() const
{
    if (!m_history)
        return std::nullopt;
    return m_history->current();
}

// Two absent lists are equal too, so a recording delivered before its description was loaded still
// counts as holding what is shown.
bool RecordingReviewModel::holdsCurrentEdits(const std::optional<VideoEditList>& captured) const
{
    return captured == currentEdits();
}

// The shared end of save, copy and drag. It records the delivery first and then decides about
// closing, which needs four things: the caller allows it, the setting for this kind of output asks
// for it, Alt is not held, and the window does not block it.
void RecordingReviewModel::markOutputCompleted(VeskOutputKind kind, Qt::KeyboardModifiers modifiers, bool mayClose)
{
    // Marked before the signal goes out, so that its observers find the
    // current edits clean.
    m_delivered = true;
    if (m_history)
        m_history->markClean();
    setHasCompletedOutput(true);
    if (!mayClose || !VeskSettingsStore(*m_defaults).closesAfter(kind) || (modifiers & Qt::AltModifier))
        return;
    if (outputCloseIsBlocked && outputCloseIsBlocked())
        return;
    if (requestClose)
        requestClose();
}

void RecordingReviewModel::close()
{
    if (m_closed)
        return;
    // Set before anything else, so that observers and callbacks reached from the steps below
    // already find the model closed, and a nested call returns at once.
    m_closed = true;
    notify(&RecordingReviewModel::closedChanged);
    // This only signals the worker. Its completion arrives later on the main thread, finds
    // m_closed set and removes its own file, which is why the loop below needs to handle finished
    // renders only.
    cancelExport();
    stopSourceRead();
    std::error_code ignored;
    for (const RenderCacheEntry& entry : m_renderCache)
        std::filesystem::remove(entry.url, ignored);
    if (!m_renderCache.empty()) {
        m_renderCache.clear();
        notify(&RecordingReviewModel::renderCacheChanged);
    }
    // Only an owned recording is deleted; a movie the user opened stays on disk.
    if (m_ownsSource)
        std::filesystem::remove(m_url, ignored);
    m_openedContainer.reset();
    if (m_sourceLease) {
        m_sourceLease.reset();
        notify(&RecordingReviewModel::sourceLeaseChanged);
    }
    // With the hooks gone, an output that completes after this point can no longer ask the window
    // to close, and no seek or playback request reaches the player.
    requestClose = nullptr;
    onSeek = nullptr;
    onPlaybackChange = nullptr;
}

RecordingReviewModel::~RecordingReviewModel()
{
    // A model that goes away without close still stops its export and its
    // read: nobody could use the file any more, and the export's end removes it.
    cancelExport();
    stopSourceRead();
}

QString RecordingReviewModel::timeText(const MediaTime& time)
{
    // A time that is not numeric, not finite or negative is shown as "00:00.00".
    double seconds = time.isNumeric() ? time.seconds() : 0;
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Rounded once to whole hundredths and split afterwards, so that carries reach the minutes:
    // 59.996 s becomes 6000 hundredths and reads "01:00.00", not "00:60.00". 3725.5 s becomes
    // 372550 and reads "62:05.50".
    const long long hundredths = std::llround(seconds * 100);
    return QString::asprintf("%02lld:%02lld.%02lld", hundredths / 6000, (hundredths / 100) % 60, hundredths % 100);
}

}
