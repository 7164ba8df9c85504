/*
 * Runs the copy and move actions: settles on a destination folder, opens access to it, lets
 * transferItemsInto do the work and then remembers the folder in the store. Both actions share
 * TransferToAction::perform; they differ in the move flag, and their constructors decide whether
 * the folder is fixed beforehand or asked for through a picker in each run. A dismissed or
 * cancelled choice ends the run before any file is touched.
 */
#include "KivoActions/Transfer/TransferToActions.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/Transfer/DestinationTransfer.h"

#include "KivoCore/Destinations/DestinationStore.h"
#include "KivoCore/Jobs/JobExecutionContext.h"
#include "Platform/CancelledError.h"

#include <QtCore/QFileInfo>

namespace kivo {

namespace {

// Reports full progress so that a run that ends early does not leave its progress standing; the
// total keeps the number of items asked for, with none successful.
JobResult transferCancelledResult(int total, std::optional<std::string> message, const ProgressFunction& progress)
{
    if (progress)
        progress(1.0);
    return JobResult::make({ .total = total, .message = std::move(message), .cancelled = true, .successfulItemCount = 0 });
}

// Remembers a folder that received items; the store's failures are left out,
// as the files are where they belong either way.
void transferRememberDestination(DestinationStore& store, const std::optional<DestinationLease>& resolved, const QUrl& folder)
{
    try {
        // A preset destination brings its id along; a folder that was just picked has to be saved
        // first to get one.
        QUuid id = resolved ? resolved->id : store.saveAuthorizedFolder(folder);
        store.markSuccessfulUse(id);
    } catch (const std::exception&) {
    }
}

}

TransferToAction::TransferToAction(bool move, DestinationPicker picker, std::optional<DestinationLease> resolved, std::shared_ptr<DestinationStore> store)
    : m_move(move), m_picker(std::move(picker)), m_resolved(std::move(resolved)), m_store(std::move(store))
{
}

TransferToAction::DestinationPicker TransferToAction::chooserPicker(std::shared_ptr<DestinationStore> store, bool move, DestinationChooser::SavePreset onSavePreset)
{
    // Holds the store by value, so the picker stays usable for as long as the action or a copy of
    // it lives. The chooser opens when the picker is called, not when the action is built.
    return [store, move, onSavePreset]() -> std::optional<QUrl> {
        // The run opens its own access on the folder; the chooser's lease ends here.
        std::optional<DestinationLease> lease = DestinationChooser::chooseAndWait(store, move, onSavePreset);
        return lease ? std::optional<QUrl>(lease->url) : std::nullopt;
    };
}

TransferToAction::DestinationPicker TransferToAction::presetPicker(const DestinationLease& destination)
{
    // Copies the URL out, so the picker does not depend on the caller's lease object staying
    // alive.
    QUrl url = destination.url;
    return [url]() -> std::optional<QUrl> { return url; };
}

std::shared_ptr<DestinationStore> TransferToAction::sharedStore()
{
    return DestinationStore::shared(KivoPreferences::shared());
}

OperationDescriptor TransferToAction::descriptor() const
{
    if (m_move)
        return fileActionDescriptor({ "action.move", "MOVE", "folder", false, true });
    return fileActionDescriptor({ "action.copy", "COPY", "doc.on.doc", false, true });
}

RecipeCapabilities TransferToAction::recipeCapabilities() const
{
    return RecipeCapabilities::of({ RecipeCapabilities::requiresInteraction, RecipeCapabilities::mutation });
}

std::string TransferToAction::recipeSummary() const
{
    if (!m_resolved)
        return actionsText(m_move ? "Move · Choose destination" : "Copy · Choose destination");
    // Only the last part of the path is shown: a move into /data/Photos reads "Move · Photos".
    std::string folder = QFileInfo(m_resolved->url.toLocalFile()).fileName().toStdString();
    return actionsFormat(m_move ? "Move · %@" : "Copy · %@", { folder });
}

JobResult TransferToAction::perform(const OperationRequest& request, const ProgressFunction& progress)
{
    const int total = int(request.items.size());
    if (total == 0)
        return emptySelectionResult(progress);
    std::optional<QUrl> destination;
    // A preset folder wins and the user is not asked. Otherwise the picker runs inside the
    // interaction gate.
    if (m_resolved) {
        destination = m_resolved->url;
    } else {
        try {
            destination = JobExecutionContext::withUserInteraction([&] { return m_picker(); });
        } catch (const CancelledError&) {
            // A cancellation thrown while waiting is treated like a dismissed chooser: both leave
            // the destination empty and end in the result below.
            destination.reset();
        }
        if (!destination)
            return transferCancelledResult(total, actionsText("Cancelled"), progress);
    }
    // The task may have been cancelled while the chooser was open, so this is asked once more
    // before access is opened and files change.
    if (CurrentTask::isCancelled())
        return transferCancelledResult(total, std::nullopt, progress);

    const ScopeAccess& access = ScopeAccess::system();
    // The answer is kept so that stop is called only if start succeeded here.
    bool opened = access.start(*destination);
    JobResult result = transferItemsInto(request.items, *destination, m_move, progress);
    // An effect exists only for a placed item, so a run in which every item failed or was already
    // there does not mark the folder as used. This happens before access to the folder is stopped.
    if (!result.effects.empty() && m_store)
        transferRememberDestination(*m_store, m_resolved, *destination);
    if (opened)
        access.stop(*destination);
    return result;
}

CopyToAction::CopyToAction()
    : CopyToAction(sharedStore())
{
}

// The store is copied into both arguments, not moved: their order of evaluation is not fixed, and
// a move could leave the other one with an empty pointer.
CopyToAction::CopyToAction(std::shared_ptr<DestinationStore> store, DestinationChooser::SavePreset onSavePreset)
    : TransferToAction(false, chooserPicker(store, false, std::move(onSavePreset)), std::nullopt, store)
{
}

// The lease also goes in as the resolved destination, which is what lets perform skip the question
// and reuse the lease's id.
CopyToAction::CopyToAction(const DestinationLease& destination, std::shared_ptr<DestinationStore> store)
    : TransferToAction(false, presetPicker(destination), destination, std::move(store))
{
}

// Without a resolved destination, perform calls this picker in every run; a folder it answers is
// still remembered if a store is given.
CopyToAction::CopyToAction(DestinationPicker picker, std::shared_ptr<DestinationStore> store)
    : TransferToAction(false, std::move(picker), std::nullopt, std::move(store))
{
}

MoveToAction::MoveToAction()
    : MoveToAction(sharedStore())
{
}

// As in the copy action, the move flag goes both to the chooser and to the base, and the two have
// to agree.
MoveToAction::MoveToAction(std::shared_ptr<DestinationStore> store, DestinationChooser::SavePreset onSavePreset)
    : TransferToAction(true, chooserPicker(store, true, std::move(onSavePreset)), std::nullopt, store)
{
}

MoveToAction::MoveToAction(const DestinationLease& destination, std::shared_ptr<DestinationStore> store)
    : TransferToAction(true, presetPicker(destination), destination, std::move(store))
{
}

MoveToAction::MoveToAction(DestinationPicker picker, std::shared_ptr<DestinationStore> store)
    : TransferToAction(true, std::move(picker), std::nullopt, std::move(store))
{
}

}
