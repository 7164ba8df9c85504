/*
 * Renames a batch in two passes, first every item to a hidden name beside it, then each hidden
 * name to its final one. That lets names be swapped or shifted: for a to b and b to a, a direct
 * exclusive rename would find b taken. Two index sets record how far each item got. Any failure or
 * cancellation goes to renameRollBack, which undoes the passes in reverse and always ends by
 * throwing.
 */
#include "KivoActions/Rename/RenameExecutor.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/Rename/ExclusiveRename.h"
#include "KivoActions/Rename/RenamePreview.h"
#include "KivoCore/Jobs/CurrentTask.h"
#include "Platform/CancelledError.h"
#include "Platform/StagingJournal.h"
#include "Platform/UuidText.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <exception>
#include <optional>
#include <set>

namespace kivo {

namespace {

// One item on its way. All three names lie in the same folder, and the identity, taken before the
// first move, is what finds the item again if a rollback fails.
struct RenameChange {
    QUrl source;
    QUrl final;
    QUrl temporary;
    std::optional<LocalResourceIdentity> identity;
};

QUrl renameSibling(const QUrl& item, const QString& name)
{
    return QUrl::fromLocalFile(QFileInfo(item.toLocalFile()).path() + "/" + name);
}

std::string renamePathText(const QUrl& url)
{
    return QFile::encodeName(url.toLocalFile()).toStdString();
}

std::optional<LocalResourceIdentity> renameIdentityOf(const QUrl& url)
{
    try {
        return LocalResourceIdentity::capture(url);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// An index stays in atTemporary after its item reaches the final name, so that set holds every
// item that left its source and atFinal is a part of it. Both are copies, which the rollback may
// change freely.
[[noreturn]] void renameRollBack(const std::vector<RenameChange>& changes, std::set<std::size_t> atTemporary,
    std::set<std::size_t> atFinal, std::exception_ptr stopping, const RenameExecutor::Callbacks& callbacks)
{
    bool cancelled = false;
    std::string reason;
    try {
        std::rethrow_exception(stopping);
    } catch (const CancelledError&) {
        cancelled = true;
        reason = actionsText("Cancelled");
    } catch (const std::exception& error) {
        reason = error.what();
    }

    std::vector<std::string> recovery;
    const std::string arrow = " \u2192 ";
    // The loop below erases from atFinal, so it walks a copy of the indices.
    const std::vector<std::size_t> placed(atFinal.rbegin(), atFinal.rend());
    // Final names go back to hidden ones first, as in the forward run: after a swap, an item's old
    // name may still be held by another item until this loop is done.
    for (const std::size_t i : placed) {
        try {
            renameExclusively(changes[i].final, changes[i].temporary);
            atFinal.erase(i);
        } catch (const std::exception& error) {
            recovery.push_back(renamePathText(changes[i].final) + arrow + renamePathText(changes[i].source) + ": " + error.what());
        }
    }
    for (auto it = atTemporary.rbegin(); it != atTemporary.rend(); ++it) {
        const std::size_t i = *it;
        // This item could not leave its final name, so there is nothing under its hidden name to
        // move back. Its failure is already in the list.
        if (atFinal.count(i))
            continue;
        try {
            renameExclusively(changes[i].temporary, changes[i].source);
        } catch (const std::exception& error) {
            recovery.push_back(renamePathText(changes[i].temporary) + arrow + renamePathText(changes[i].source) + ": " + error.what());
        }
    }

    if (recovery.empty()) {
        // With everything back in place, a cancellation stays a cancellation and any other cause
        // becomes a plain rename failure. If an item is stranded, even a cancelled run ends with
        // the rollback error below.
        if (cancelled)
            std::rethrow_exception(stopping);
        throw RenameError::failed(reason);
    }

    // Old names are searched first, then final and hidden ones. The search covers the names of all
    // changes and goes by identity, so it reports where an item really is.
    std::vector<QUrl> candidates;
    for (const RenameChange& change : changes)
        candidates.push_back(change.source);
    for (const RenameChange& change : changes)
        candidates.push_back(change.final);
    for (const RenameChange& change : changes)
        candidates.push_back(change.temporary);
    std::vector<LocalURLRemapping> remappings;
    for (const RenameChange& change : changes) {
        if (!change.identity)
            continue;
        for (const QUrl& candidate : candidates) {
            if (renameIdentityOf(candidate) == change.identity) {
                // An item found at its old name needs no recovery entry. One that is found nowhere
                // gets none either.
                if (candidate != change.source)
                    remappings.push_back({ change.source, candidate });
                break;
            }
        }
    }
    if (callbacks.onRecoveryLocations)
        callbacks.onRecoveryLocations(remappings);
    throw RenameError::rollbackFailed(reason, std::move(recovery));
}

}

void RenameExecutor::execute(const std::vector<RenameRow>& givenRows, const Callbacks& callbacks)
{
    auto report = [&callbacks](double fraction) {
        if (callbacks.progress)
            callbacks.progress(fraction);
    };

    // The rows come from the caller, so they are checked once more before anything moves.
    const std::vector<RenameRow> rows = RenamePreview::validate(givenRows);
    for (const RenameRow& row : rows)
        if (row.error)
            throw RenameError::invalid(QFileInfo(row.source.toLocalFile()).fileName().toStdString() + ": " + *row.error);
    for (const RenameRow& row : rows) {
        // Catches a name that leads out of the folder: for an item in /d, "../x" tidies to /x,
        // whose folder is / and not /d.
        const QString folder = QDir::cleanPath(QFileInfo(row.source.toLocalFile()).path());
        const QString destination = QDir::cleanPath(folder + "/" + QString::fromStdString(row.newName));
        if (QDir::cleanPath(QFileInfo(destination).path()) != folder)
            throw RenameError::invalid(actionsText("Destination must remain in the source parent folder."));
    }

    std::vector<RenameChange> changes;
    for (const RenameRow& row : rows) {
        if (QFileInfo(row.source.toLocalFile()).fileName().toStdString() == row.newName)
            continue;
        changes.push_back({ row.source, renameSibling(row.source, QString::fromStdString(row.newName)),
            renameSibling(row.source, QString::fromStdString(".kivo-rename-" + uuidText(QUuid::createUuid()))), std::nullopt });
    }
    if (changes.empty()) {
        report(1.0);
        return;
    }
    // Captured while each item still has its old name, since the rollback compares against it
    // later.
    for (RenameChange& change : changes)
        change.identity = renameIdentityOf(change.source);

    // Items under hidden names are put back at the next start if this process is killed.
    StagingJournal journal;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> hiddenNames;
    for (const RenameChange& change : changes)
        hiddenNames.emplace_back(renamePathText(change.temporary), renamePathText(change.source));
    // Noted before the first move, so no item is put under a hidden name before the journal has
    // been told of it.
    journal.noteHiddenNames(hiddenNames);

    // Each item is moved twice, so each pass fills half of the progress: two items report 0.25 and
    // 0.5, then 0.75 and 1.0.
    const double twice = 2.0 * double(changes.size());
    std::set<std::size_t> atTemporary;
    std::set<std::size_t> atFinal;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        try {
            // Inside the try block, so a cancellation between two moves is rolled back just like a
            // failed rename.
            CurrentTask::checkCancellation();
            renameExclusively(changes[i].source, changes[i].temporary);
        } catch (...) {
            renameRollBack(changes, atTemporary, atFinal, std::current_exception(), callbacks);
        }
        // Marked only after the move succeeded, so the rollback does not touch the item whose own
        // rename failed.
        atTemporary.insert(i);
        report(double(i + 1) / twice);
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
        try {
            CurrentTask::checkCancellation();
            renameExclusively(changes[i].temporary, changes[i].final);
        } catch (...) {
            renameRollBack(changes, atTemporary, atFinal, std::current_exception(), callbacks);
        }
        atFinal.insert(i);
        // Called at once for each item, so a later failure can still take back a rename that was
        // already reported.
        if (callbacks.onRenamed)
            callbacks.onRenamed({ changes[i].source, changes[i].final });
        report(double(i + 1) / twice + 0.5);
    }
}

}
