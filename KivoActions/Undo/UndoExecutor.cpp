/*
 * Keeps a bounded history of receipts for recorded actions and plays one back on request. record
 * admits only effects that can be checked later; undo copies the receipt, takes its renames back
 * as one batch through undoRenames, hands the other effects one by one to EffectUndo, and then
 * cuts the stored receipt down to what is left. One Progress runs through both stages and decides
 * which effects leave the history. A mutex guards the history and is held for a whole undo, so
 * calls that read or change the history wait until that run ends.
 */
#include "KivoActions/Undo/UndoExecutor.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/Rename/RenameExecutor.h"
#include "KivoActions/Undo/UndoError.h"
#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Jobs/JobErrorText.h"
#include "Platform/CancelledError.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include <sys/statvfs.h>
#include <unistd.h>

namespace kivo {

namespace {

std::string undoFileName(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).fileName().toStdString();
}

bool undoIsPublishedRename(const LocalEffect& effect)
{
    return effect.placement == LocalEffect::Placement::published && effect.kind == LocalEffect::Kind::rename;
}

}

UndoHooks UndoHooks::standard()
{
    UndoHooks hooks;
    hooks.trash = [](const QUrl& url) {
        if (QFile::moveToTrash(url.toLocalFile()))
            return;
        // The Trash says no more than that it failed: the likely reason is
        // read from the item's folder.
        const std::filesystem::path item = QFile::encodeName(url.toLocalFile()).toStdString();
        const std::filesystem::path folder = item.parent_path();
        // Stands when none of the tests below finds a cause; EffectUndo turns it into the text
        // about a volume without a Trash.
        std::error_code reason = std::make_error_code(std::errc::not_supported);
        struct statvfs volume {};
        std::error_code missing;
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // present.
        if (!std::filesystem::exists(std::filesystem::symlink_status(item, missing)))
            reason = std::make_error_code(std::errc::no_such_file_or_directory);
        else if (::statvfs(folder.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY))
            reason = std::make_error_code(std::errc::read_only_file_system);
        else if (::access(folder.c_str(), W_OK) != 0)
            reason = std::error_code(errno, std::generic_category());
        // A filesystem_error carries the code that effectUndoTrashReason reads to word the
        // message.
        throw std::filesystem::filesystem_error(actionsText("The item could not be moved to the Trash."), item, reason);
    };
    return hooks;
}

bool UndoReceipt::usesTrash() const
{
    for (const LocalEffect& effect : effects) {
        if (effect.placement != LocalEffect::Placement::published)
            continue;
        // This is the same test as keptSource in EffectUndo::undo and has to change together with
        // it, or the answer no longer fits what undo does.
        if (effect.kind == LocalEffect::Kind::copy
            || (effect.kind == LocalEffect::Kind::move && effect.sourceDeletion != LocalEffect::SourceDeletion::deleted))
            return true;
    }
    return false;
}

std::optional<UndoReceipt> UndoExecutor::record(const QUuid& jobID, const std::vector<LocalEffect>& effects)
{
    UndoReceipt receipt;
    for (const LocalEffect& effect : effects) {
        // Undo later needs all three records: the fingerprint for the result, the resource
        // identity for its volume, and the parent identity for the folder it returns to. An effect
        // lacking one is left out, not the whole receipt.
        if (effect.placement != LocalEffect::Placement::published || !effect.undoFingerprint || !effect.resourceIdentity
            || !effect.originalParentIdentity)
            continue;
        FileFingerprint fingerprint;
        try {
            fingerprint = FileFingerprint::fromJson(*effect.undoFingerprint);
        } catch (const FileFingerprintDecodingError&) {
            continue;
        }
        // Both should describe the same result; if they disagree, the fingerprint belongs to
        // another item.
        if (fingerprint.identity != *effect.resourceIdentity)
            continue;
        receipt.effects.push_back(effect);
        receipt.fingerprints[effect.id] = fingerprint;
    }
    if (receipt.effects.empty())
        return std::nullopt;
    receipt.id = QUuid::createUuid();
    receipt.jobID = jobID;
    receipt.createdAt = QDateTime::currentDateTimeUtc();

    std::lock_guard lock(m_mutex);
    m_history.push_back(receipt);
    // New receipts go to the back, so the first is the oldest and is dropped first.
    while (m_history.size() > historyLimit)
        m_history.erase(m_history.begin());
    return receipt;
}

void UndoExecutor::undoRenames(const UndoReceipt& receipt, EffectUndo::Progress& progress, std::vector<JobFailure>& failures,
    std::map<QUuid, LocalEffect>& updated, bool& cancelled) const
{
    std::vector<LocalEffect> renames;
    for (const LocalEffect& effect : receipt.effects)
        if (undoIsPublishedRename(effect))
            renames.push_back(effect);
    if (renames.empty())
        return;

    // Declared outside the try because the handler needs the locations that execute reported
    // before it threw.
    std::vector<LocalURLRemapping> kept;
    try {
        CurrentTask::checkCancellation();
        const EffectUndo single(m_hooks, receipt.fingerprints);
        // Every rename is checked before any goes back, so that a refused
        // batch names the files that changed, and only those, as changed.
        std::vector<std::optional<std::string>> refusals(renames.size());
        bool refused = false;
        for (std::size_t index = 0; index < renames.size(); ++index) {
            // Only UndoError counts as a refusal of one file; anything else, cancellation
            // included, passes to the outer handler and ends the batch.
            try {
                single.verifyFingerprint(renames[index]);
                EffectUndo::verifyOriginalParent(renames[index]);
            } catch (const UndoError& error) {
                refusals[index] = error.what();
                refused = true;
            }
        }
        if (refused) {
            for (std::size_t index = 0; index < renames.size(); ++index)
                if (refusals[index])
                    failures.push_back({ undoFileName(renames[index].resultingURL), *refusals[index] });
            // The changed files come first in the list, then the unchanged ones with their own
            // wording; no file has been renamed back at this point.
            for (std::size_t index = 0; index < renames.size(); ++index)
                if (!refusals[index])
                    failures.push_back({ undoFileName(renames[index].resultingURL),
                        actionsText("Not renamed back, as other files renamed with it changed; Undo refused") });
            return;
        }
        std::vector<RenameRow> rows;
        for (const LocalEffect& rename : renames)
            rows.push_back({ rename.resultingURL, undoFileName(rename.originalURL), std::nullopt, false });
        RenameExecutor::Callbacks callbacks;
        callbacks.progress = m_hooks.renameProgress;
        callbacks.onRecoveryLocations = [&kept](const std::vector<LocalURLRemapping>& remappings) { kept = remappings; };
        RenameExecutor::execute(rows, callbacks);
        for (const LocalEffect& rename : renames) {
            progress.applied.push_back(rename);
            progress.handled.insert(rename.id);
        }
    } catch (const std::exception& error) {
        cancelled = cancelled || dynamic_cast<const CancelledError*>(&error) != nullptr;
        // Each remapping says that an item once at oldURL now stands at newURL. Suppose a.txt had
        // become b.txt: b.txt to a.txt is a finished undo, while b.txt to some other path leaves
        // the item halfway, and its effect is stored with that path as the new result so the next
        // undo starts there.
        for (const LocalURLRemapping& remapping : kept) {
            auto rename = std::find_if(renames.begin(), renames.end(),
                [&remapping](const LocalEffect& effect) { return effect.resultingURL == remapping.oldURL; });
            if (rename == renames.end())
                continue;
            LocalEffect moved = *rename;
            moved.originalURL = remapping.newURL;
            moved.resultingURL = remapping.oldURL;
            progress.applied.push_back(moved);
            if (remapping.newURL == rename->originalURL) {
                progress.handled.insert(rename->id);
            } else {
                LocalEffect away = *rename;
                away.resultingURL = remapping.newURL;
                // The id stays the same, so the recorded fingerprint is still found for it, and
                // that digest does not cover the root's name.
                updated[rename->id] = away;
            }
        }
        // The error belongs to the batch, so each rename is reported with it, also one that did
        // return.
        for (const LocalEffect& rename : renames)
            failures.push_back({ undoFileName(rename.resultingURL), jobErrorText(error) });
    }
}

UndoOutcome UndoExecutor::undo(const QUuid& receiptID)
{
    std::lock_guard lock(m_mutex);
    auto found = std::find_if(m_history.begin(), m_history.end(), [&receiptID](const UndoReceipt& receipt) { return receipt.id == receiptID; });
    if (found == m_history.end())
        return UndoOutcome { {}, { { actionsText("Undo"), actionsText("Receipt is no longer available") } }, false };
    // A copy, since the history entry is rewritten at the end while the effects are still needed
    // as they were.
    const UndoReceipt receipt = *found;

    EffectUndo::Progress progress;
    progress.cleanupOnly = receipt.cleanupOnly;
    std::vector<JobFailure> failures;
    std::map<QUuid, LocalEffect> updated;
    bool cancelled = false;

    undoRenames(receipt, progress, failures, updated, cancelled);

    const EffectUndo single(m_hooks, receipt.fingerprints);
    for (const LocalEffect& effect : receipt.effects) {
        if (undoIsPublishedRename(effect))
            continue;
        // Effects not reached stay unhandled and remain in the receipt, so a later undo can take
        // them up.
        if (CurrentTask::isCancelled()) {
            cancelled = true;
            break;
        }
        // Other cooperating writers are not coordinated with on this system;
        // the fingerprint and parent checks right before each step are what
        // keep a changed item from being touched.
        try {
            // One effect's failure does not stop the rest, unlike in the rename batch.
            single.undo(effect, progress);
        } catch (const std::exception& error) {
            // A file-system error reads as a sentence naming the item, not the system's text and paths.
            failures.push_back({ undoFileName(effect.resultingURL), jobErrorText(error) });
        }
    }

    auto current = std::find_if(m_history.begin(), m_history.end(), [&receiptID](const UndoReceipt& receipt) { return receipt.id == receiptID; });
    if (current != m_history.end()) {
        std::vector<LocalEffect> remaining;
        for (const LocalEffect& effect : receipt.effects) {
            // With three effects, one handled, one moved halfway and one refused, the receipt
            // keeps two: the halfway one with its new place and the refused one as it was.
            if (progress.handled.count(effect.id))
                continue;
            auto replacement = updated.find(effect.id);
            remaining.push_back(replacement != updated.end() ? replacement->second : effect);
        }
        if (remaining.empty()) {
            m_history.erase(current);
        } else {
            current->effects = std::move(remaining);
            current->fingerprints = receipt.fingerprints;
            current->cleanupOnly.clear();
            for (const QUuid& id : progress.handled)
                current->fingerprints.erase(id);
            for (const QUuid& id : progress.cleanupOnly)
                if (!progress.handled.count(id))
                    current->cleanupOnly.insert(id);
        }
    }
    return UndoOutcome { std::move(progress.applied), std::move(failures), cancelled };
}

std::vector<UndoReceipt> UndoExecutor::receipts() const
{
    std::lock_guard lock(m_mutex);
    return m_history;
}

void UndoExecutor::discardReceipt(const QUuid& id)
{
    // Waits for a running undo, so a receipt is not removed halfway through one.
    std::lock_guard lock(m_mutex);
    std::erase_if(m_history, [&id](const UndoReceipt& receipt) { return receipt.id == id; });
}

void UndoExecutor::discardReceipts(const std::set<QUuid>& jobIDs)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_history, [&jobIDs](const UndoReceipt& receipt) { return jobIDs.count(receipt.jobID) > 0; });
}

}
