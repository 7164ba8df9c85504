/*
 * Uploads a frozen copy of the editor's document and reports the outcome through the editor's
 * upload status. Work alternates between two threads: the worker prepares the workflow, writes the
 * snapshot and sends it, while the main thread reads the model and changes the state. Each attempt
 * has an id, and callbacks compare it with the current one, so results of an abandoned attempt are
 * dropped. The link reaches the clipboard only if nothing else was put there since the upload
 * began.
 */
#include "KivoVeskApp/EditorModel/VeskEditorUpload.h"

#include "KivoVesk/VeskFileName.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/EditorModel/VeskOutputError.h"
#include "KivoVeskApp/EditorModel/VeskOutputSnapshot.h"
#include "KivoVeskApp/EditorModel/VeskUploadError.h"
#include "KivoVeskApp/EditorModel/VeskUploadStatus.h"
#include "Platform/AppClipboardWrites.h"
#include "Platform/CancelledError.h"
#include "Platform/Clock.h"
#include "Platform/MainThread.h"
#include "Platform/Pasteboard.h"
#include "Platform/SerialExecutor.h"
#include "workflow/TaskCancellation.h"
#include "workflow/WorkflowCoordinator.h"

#include <QtCore/QPointer>
#include <QtCore/QTimeZone>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace kivo {

namespace {

QString uploadUuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// What the worker's preparation found.
struct UploadPreparation {
    std::shared_ptr<VeskUploadWorkflow> workflow;
    // Stays filebin when that was requested, and also for an automatic request when R2 is not
    // ready.
    UploadDestination destination = UploadDestination::filebin;
    // Set only for an explicit R2 request whose configuration is not ready.
    bool needsSettings = false;
    // Carries an exception from the worker to the main thread, where it becomes a message.
    std::exception_ptr error;
};

// Runs on the worker and turns a throwing factory into a stored error. Only an automatic request
// falls back: with R2 not ready it goes to filebin, while an explicit R2 request asks for settings
// instead.
UploadPreparation prepareUpload(const VeskUploadWorkflow::Factory& factory, VeskUploadDestination requested)
{
    UploadPreparation preparation;
    try {
        preparation.workflow = std::make_shared<VeskUploadWorkflow>(factory());
        if (requested == VeskUploadDestination::filebin)
            return preparation;
        const bool ready = VeskUploadWorkflow::isR2Ready(*preparation.workflow->config);
        if (requested == VeskUploadDestination::automatic) {
            preparation.destination = ready ? UploadDestination::r2 : UploadDestination::filebin;
        } else {
            preparation.destination = UploadDestination::r2;
            preparation.needsSettings = !ready;
        }
    } catch (...) {
        preparation.error = std::current_exception();
    }
    return preparation;
}

// Progress from the worker, handed to the main thread at most one report at
// a time: a burst of reports becomes one state change with the latest value.
struct UploadProgressRelay {
    // Overwritten by each report; only the value present when the posted call runs is shown.
    std::atomic<double> latest { 0 };
    // True while a call to the main thread is queued, so further reports need not post another.
    std::atomic<bool> pending { false };
};

// The failure mapping: only for the current attempt.
void applyUploadFailure(VeskUploadStatus& status, const QUuid& attempt, std::exception_ptr error)
{
    if (status.attempt() != attempt)
        return;
    // A cancelled upload goes back to idle and shows no error.
    if (isCancellation(error)) {
        status.setState(VeskUploadState::idle());
        return;
    }
    // Rethrowing is how the type behind an exception_ptr is found, so error must not be null. Only
    // an unknown outcome gets its own state; everything else falls through to the failure message
    // below.
    try {
        std::rethrow_exception(error);
    } catch (const VeskUploadError& upload) {
        if (upload.kind() == VeskUploadError::Case::outcomeUnknown) {
            status.setState(VeskUploadState::outcomeUnknown());
            return;
        }
    } catch (...) {
    }
    status.setState(VeskUploadState::failed(uploadErrorMessage(error)));
}

// Shared by the worker and main-thread closures of one attempt. The QPointers become null when the
// model or status is destroyed, and are checked on the main thread only.
struct UploadRun {
    QPointer<VeskEditorModel> model;
    QPointer<VeskUploadStatus> status;
    QUuid attempt;
    VeskDocument snapshot;
    std::int64_t startChangeCount = 0;
    std::shared_ptr<TaskCancellation> task;
    VeskUploadEnvironment environment;
};

// Runs on the main thread after an upload without error; the caller has checked that status still
// exists.
void finishUpload(const UploadRun& run, const std::string& link)
{
    VeskUploadStatus& status = *run.status;
    // A cancel that came too late to stop the transfer still counts, so the state goes to idle and
    // the link is not copied.
    if (run.task->isCancelled()) {
        applyUploadFailure(status, run.attempt, std::make_exception_ptr(CancelledError()));
        return;
    }
    if (status.attempt() != run.attempt || !run.model)
        return; // a late result: the link is dropped, the clipboard untouched
    const auto url = veskUploadWebLink(link);
    Pasteboard& pasteboard = *run.environment.pasteboard;
    bool copied = false;
    // A count that went from 7 to 8 during the upload means something else was copied meanwhile.
    // That content is kept, and the state becomes uploaded instead of done.
    if (pasteboard.changeCount() == run.startChangeCount) {
        // The link replaces the contents in one write: a refused write leaves
        // the user's clipboard as it was, never empty.
        PasteboardItem item;
        item.setData("text/plain", link);
        if (!AppClipboardWrites::shared().write(pasteboard, item)) {
            applyUploadFailure(status, run.attempt, std::make_exception_ptr(VeskOutputError::fileWriteUnknown()));
            return;
        }
        status.setState(VeskUploadState::done(url));
        copied = true;
    } else {
        status.setState(VeskUploadState::uploaded(url));
    }
    // The document may have been edited during the upload. It counts as output only if it still
    // equals what was sent, because markOutputCompleted acknowledges the current document.
    if (run.model->document() == run.snapshot)
        run.model->markOutputCompleted();
    if (copied && run.environment.presentToast)
        run.environment.presentToast(link, *run.model);
    QPointer<VeskUploadStatus> weak = run.status;
    const QUuid attempt = run.attempt;
    // The result is shown for resultSeconds. The attempt check keeps this timer from clearing the
    // state of a later upload.
    status.resetTask() = run.environment.clock->schedule(std::chrono::seconds(VeskEditorUpload::resultSeconds), [weak, attempt] {
        if (weak && weak->attempt() == attempt)
            weak->setState(VeskUploadState::idle());
    });
}

// Must run on the main thread with a non-null pasteboard and clock. Everything the worker needs is
// copied into the run first, so it never reads the model.
void runUpload(VeskEditorModel& model, VeskUploadStatus& status, std::shared_ptr<VeskUploadWorkflow> workflow,
    UploadDestination destination, const VeskUploadEnvironment& environment)
{
    const std::string workflowID = uploadUuidText().toStdString();
    // The timer left from an earlier result is stopped before the new state is set.
    status.resetTask().cancel();
    status.setState(VeskUploadState::uploading());
    auto run = std::make_shared<UploadRun>();
    run->model = &model;
    run->status = &status;
    run->attempt = status.beginAttempt();
    run->task = std::make_shared<TaskCancellation>();
    run->environment = environment;
    status.setTask(run->task);
    // Open edits are finished before the snapshot is taken, so it includes them.
    model.finishPendingEdits();
    run->snapshot = model.document();
    run->startChangeCount = environment.pasteboard->changeCount();
    const double scale = model.documentScale();

    auto relay = std::make_shared<UploadProgressRelay>();
    auto progress = [relay, weak = run->status, attempt = run->attempt](double fraction) {
        relay->latest = fraction;
        // Reports of 0.2, 0.3 and 0.5 that arrive before the main thread gets round to them post
        // one call, which shows 0.5.
        if (relay->pending.exchange(true))
            return;
        MainThread::post([relay, weak, attempt] {
            // Cleared before latest is read: a report arriving after this posts a new call.
            // Clearing it afterwards could lose the last value.
            relay->pending = false;
            // A queued report must not turn a finished or replaced upload back into uploading.
            if (!weak || weak->attempt() != attempt || !weak->state().is(VeskUploadState::Kind::uploading))
                return;
            weak->setState(VeskUploadState::uploading(std::clamp(relay->latest.load(), 0.0, 1.0)));
        });
    };
    status.worker().post([run, workflow, destination, workflowID, scale, progress] {
        std::string link;
        std::exception_ptr error;
        try {
            const auto file = run->environment.writeSnapshot(run->snapshot, scale);
            // The inner try lets the snapshot file be removed after a failed upload too. If
            // writing it throws, there is no path to remove and the outer catch takes the error.
            try {
                link = workflow->upload(file, destination, workflowID, progress, *run->task);
            } catch (...) {
                error = std::current_exception();
            }
            run->environment.removeSnapshot(file);
        } catch (...) {
            error = std::current_exception();
        }
        MainThread::post([run, link, error] {
            if (!run->status)
                return;
            // After a newer attempt has begun, the stored task is that attempt's, and clearing it
            // would leave it without its cancel handle.
            if (run->status->attempt() == run->attempt)
                run->status->setTask(nullptr);
            if (error)
                applyUploadFailure(*run->status, run->attempt, error);
            else
                finishUpload(*run, link);
        });
    });
}

}

// Returns at once; the result arrives through the status. The given environment must hold a
// pasteboard, while the clock and the three snapshot and workflow functions have defaults.
void VeskEditorUpload::start(VeskEditorModel& model, VeskUploadDestination requested, const VeskUploadEnvironment& given)
{
    MainThread::assertCurrent();
    VeskUploadStatus& status = VeskUploadStatus::of(model);
    if (status.state().is(VeskUploadState::Kind::uploading) || status.isPreparing())
        return; // one upload at a time per editor
    VeskUploadEnvironment environment = given;
    if (!environment.clock)
        environment.clock = &Clock::system();
    if (!environment.makeWorkflow)
        environment.makeWorkflow = [] { return VeskUploadWorkflow::make(); };
    if (!environment.writeSnapshot)
        environment.writeSnapshot = &VeskEditorUpload::writeSnapshotFile;
    if (!environment.removeSnapshot)
        environment.removeSnapshot = &VeskEditorUpload::removeSnapshotFile;

    // Set before the work is queued, so a second start during preparation is turned away above.
    status.setPreparing(true);
    const QUuid attempt = status.attempt();
    QPointer<VeskUploadStatus> weakStatus = &status;
    QPointer<VeskEditorModel> weakModel = &model;
    auto factory = environment.makeWorkflow;
    status.worker().run<std::shared_ptr<UploadPreparation>>(
        [factory, requested] { return std::make_shared<UploadPreparation>(prepareUpload(factory, requested)); },
        [weakStatus, weakModel, attempt, environment](std::shared_ptr<UploadPreparation> preparation) {
            if (!weakStatus || !weakModel || weakStatus->attempt() != attempt || !weakStatus->isPreparing())
                return; // reset meanwhile
            // Cleared before the outcomes part, so a failure or a request for settings leaves the
            // editor free to start again.
            weakStatus->setPreparing(false);
            if (preparation->error) {
                weakStatus->setState(VeskUploadState::failed(uploadErrorMessage(preparation->error)));
                return;
            }
            if (preparation->needsSettings) {
                if (environment.needsSettings)
                    environment.needsSettings();
                return;
            }
            runUpload(*weakModel, *weakStatus, preparation->workflow, preparation->destination, environment);
        });
}

// Serves as the default writer and runs on the worker, so it uses only its arguments. The snapshot
// is named as a PNG whatever format quick save uses.
std::filesystem::path VeskEditorUpload::writeSnapshotFile(const VeskDocument& document, double scale)
{
    // The same output folder as drag out and share, so the clean-up at
    // launch also takes a snapshot that a crash left behind.
    return VeskOutputSnapshot::writeUploadSnapshot(document, scale,
        VeskFileName::make(std::chrono::system_clock::now(), VeskFormat::png, QTimeZone::systemTimeZone()));
}

void VeskEditorUpload::removeSnapshotFile(const std::filesystem::path& file)
{
    VeskOutputSnapshot::removeUploadSnapshot(file);
}

}
