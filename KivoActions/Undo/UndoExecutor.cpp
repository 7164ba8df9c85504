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
        if (!QFile::moveToTrash(url.toLocalFile()))
            throw std::filesystem::filesystem_error(actionsText("The item could not be moved to the Trash."),
                QFile::encodeName(url.toLocalFile()).toStdString(), std::make_error_code(std::errc::io_error));
    };
    return hooks;
}

bool UndoReceipt::usesTrash() const
{
    for (const LocalEffect& effect : effects) {
        if (effect.placement != LocalEffect::Placement::published)
            continue;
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
        if (effect.placement != LocalEffect::Placement::published || !effect.undoFingerprint || !effect.resourceIdentity
            || !effect.originalParentIdentity)
            continue;
        FileFingerprint fingerprint;
        try {
            fingerprint = FileFingerprint::fromJson(*effect.undoFingerprint);
        } catch (const FileFingerprintDecodingError&) {
            continue;
        }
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

    std::vector<LocalURLRemapping> kept;
    // The rename whose check refused the batch (none while it is the size):
    // its failure is listed first, so that the note names the file that
    // changed, not the batch's first.
    std::size_t refusing = renames.size();
    try {
        CurrentTask::checkCancellation();
        const EffectUndo single(m_hooks, receipt.fingerprints);
        for (std::size_t index = 0; index < renames.size(); ++index) {
            refusing = index;
            single.verifyFingerprint(renames[index]);
            EffectUndo::verifyOriginalParent(renames[index]);
        }
        refusing = renames.size();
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
                updated[rename->id] = away;
            }
        }
        if (refusing < renames.size())
            std::rotate(renames.begin(), renames.begin() + std::ptrdiff_t(refusing), renames.begin() + std::ptrdiff_t(refusing) + 1);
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
        if (CurrentTask::isCancelled()) {
            cancelled = true;
            break;
        }
        // Other cooperating writers are not coordinated with on this system;
        // the fingerprint and parent checks right before each step are what
        // keep a changed item from being touched.
        try {
            single.undo(effect, progress);
        } catch (const std::exception& error) {
            // A file-system error reads as a sentence naming the item, not the system's text and paths.
            std::string message = jobErrorText(error);
            if (progress.cleanupOnly.count(effect.id))
                message = actionsFormat("Original restored at %@; remaining copy at %@ needs Trash cleanup. %@",
                    { QFile::encodeName(effect.originalURL.toLocalFile()).toStdString(),
                        QFile::encodeName(effect.resultingURL.toLocalFile()).toStdString(), message });
            failures.push_back({ undoFileName(effect.resultingURL), message });
        }
    }

    auto current = std::find_if(m_history.begin(), m_history.end(), [&receiptID](const UndoReceipt& receipt) { return receipt.id == receiptID; });
    if (current != m_history.end()) {
        std::vector<LocalEffect> remaining;
        for (const LocalEffect& effect : receipt.effects) {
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
    std::lock_guard lock(m_mutex);
    std::erase_if(m_history, [&id](const UndoReceipt& receipt) { return receipt.id == id; });
}

void UndoExecutor::discardReceipts(const std::set<QUuid>& jobIDs)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_history, [&jobIDs](const UndoReceipt& receipt) { return jobIDs.count(receipt.jobID) > 0; });
}

}
