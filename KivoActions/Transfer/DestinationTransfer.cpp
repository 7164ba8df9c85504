/*
 * Copies items one at a time into a destination folder and, for a move, deletes each original once
 * its copy is in place. transferItemsInto walks the list and hands each item to stageAndPlaceItem,
 * which copies into a staging folder inside the destination and then passes the copy to the
 * placer. Outcomes collect in one TransferTally, from which the final message and the JobResult
 * are built. A failure is caught at its own item, and an undo effect is recorded only for an item
 * that was placed.
 */
#include "KivoActions/Transfer/DestinationTransfer.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/FileActionError.h"
#include "KivoActions/Undo/FileFingerprint.h"
#include "KivoActions/Transfer/ItemCopy.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Jobs/FileRefusalText.h"
#include "KivoCore/Jobs/OutputNamer.h"
#include "Platform/StageFolder.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <cerrno>
#include <optional>

namespace kivo {

namespace fs = std::filesystem;

namespace {

// Encodes the name through QFile, as transferUrl decodes it, so a path survives the way to the
// file system and back.
fs::path transferPath(const QUrl& url)
{
    return fs::path(QFile::encodeName(url.toLocalFile()).toStdString());
}

QUrl transferUrl(const fs::path& path)
{
    return QUrl::fromLocalFile(QFile::decodeName(path.c_str()));
}

std::string transferItemName(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).fileName().toStdString();
}

// The path with links resolved and dots removed; as written when it cannot be resolved.
fs::path transferResolved(const fs::path& path)
{
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : resolved;
}

// Answers nothing when the identity cannot be captured, so that a missing identity leaves a gap in
// the effect and does not fail the item.
std::optional<LocalResourceIdentity> transferIdentity(const fs::path& path)
{
    try {
        return LocalResourceIdentity::capture(transferUrl(path));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool transferRefusedForPermission(const std::error_code& code)
{
    return fileRefusalOf(code) == FileRefusal::noPermission;
}

std::string transferReason(const std::exception& error)
{
    // Takes the code's own message, because what() of a file system exception also carries the
    // text given by the thrower.
    if (auto system = dynamic_cast<const std::system_error*>(&error))
        return system->code().message();
    return error.what();
}

// What the system says of a failure; `other` when it says nothing.
FileRefusal transferRefusal(const std::exception& error)
{
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    return system ? fileRefusalOf(system->code()) : FileRefusal::other;
}

// A failure that lies with the destination folder names that folder, in the
// app's words; any other keeps the system's reason.
std::string transferReasonAt(const std::exception& error, const QUrl& destination)
{
    const std::string reason = FileRefusalText::reasonAtFolder(transferRefusal(error), transferItemName(destination));
    return reason.empty() ? transferReason(error) : reason;
}

// A failure while the bytes are written: only a destination runs out of room
// or refuses writing as a whole, so those are told as the folder's; any other
// (an unreadable source, a broken disk) keeps the system's reason, since the
// folder may not be at fault.
std::string transferReasonWhileCopying(const std::exception& error, const QUrl& destination)
{
    const FileRefusal refusal = transferRefusal(error);
    if (refusal == FileRefusal::noSpace || refusal == FileRefusal::readOnly)
        return transferReasonAt(error, destination);
    return transferReason(error);
}

// A moved item whose original stayed counts in succeeded, in kept and among the failures; an item
// already in the folder counts only in alreadyThere. With one item moved, one kept and one already
// there, succeeded is 2, kept is 1, alreadyThere is 1 and there is one failure.
struct TransferTally {
    int succeeded = 0;
    int kept = 0;
    int alreadyThere = 0;
    bool permission = false;
    bool cancelled = false;
    std::vector<JobFailure> failures;
    std::vector<LocalEffect> effects;
};

// The first case that fits decides, so a kept original is told before a cancellation or other
// failures. Of 5 items with 2 already there and 3 copied, the text is "Copied"; if one of those 3
// fails, it is "Copied 2 of 5 items".
std::string transferMessage(const TransferTally& tally, bool move, int total, const QUrl& destination)
{
    // Every item was in that folder already: nothing was moved or copied, and
    // the verb alone would say otherwise.
    if (total > 0 && tally.alreadyThere == total)
        return actionsFormat("Already in \u201c%@\u201d", { nameInSentence(transferItemName(destination)) });
    const std::string verb = actionsText(move ? "Moved" : "Copied");
    auto counted = [&] { return actionsFormat("%@ %@ of %@ items", { verb, std::to_string(tally.succeeded), std::to_string(total) }); };
    if (tally.kept >= 1)
        return actionsText(tally.permission ? "Copied, original kept (no permission)" : "Copied, original kept");
    if (tally.cancelled)
        return counted();
    if (tally.failures.empty())
        return verb;
    if (tally.succeeded == 0)
        return actionsText(move ? "Move failed" : "Copy failed");
    return counted();
}

}

QUrl stageAndPlaceItem(const QUrl& item, const QUrl& destination)
{
    const fs::path source = transferPath(item);
    const fs::path folder = transferPath(destination);
    const std::string name = transferItemName(item);
    std::error_code statusError;
    // Looks at the item itself, not through a link: a link to a folder is copied as a link, so it
    // may be placed even inside the folder it points to.
    fs::file_status status = fs::symlink_status(source, statusError);
    if (!statusError && fs::is_directory(status)) {
        std::string inside = transferResolved(source).string();
        std::string target = transferResolved(folder).string();
        // The closing slash keeps siblings apart: with the source /a/b, the target /a/bc does not
        // start with "/a/b/", while /a/b/c does and is refused. The root already ends in a slash
        // and gets no second one.
        std::string prefix = inside.ends_with('/') ? inside : inside + "/";
        if (target == inside || target.starts_with(prefix))
            throw FileActionError::destinationInsideSource(name);
    }
    // A locked stage, so that a copy cut short by a crash is removed at the next start.
    std::optional<StageFolder> staging;
    // With the stage inside the destination, running out of room shows up before anything bears
    // the final name. The optional is declared outside this block so that the stage outlasts both
    // copying and placing.
    try {
        staging.emplace(folder, ".kivo-transfer-");
    } catch (const std::exception& error) {
        throw FileActionError::copyFailed(name, transferReasonAt(error, destination));
    }
    try {
        // The staged copy is called "item" whatever the source is called, so the placer is given
        // the original URL as well.
        ItemCopy::copy(source, staging->path() / "item");
        return OutputPlacer::place(transferUrl(staging->path() / "item"), item, { .folder = destination });
    } catch (const std::exception& error) {
        throw FileActionError::copyFailed(name, transferReasonWhileCopying(error, destination));
    }
}

JobResult transferItemsInto(const std::vector<FileItem>& items, const QUrl& destination, bool move, const ProgressFunction& progress)
{
    const int total = int(items.size());
    // The parent folder of each item is leased beside the destination, since a move has to remove
    // entries from it. Each effect below receives the lease too.
    std::vector<QUrl> leased { destination };
    for (const FileItem& item : items)
        leased.push_back(QUrl::fromLocalFile(QFileInfo(item.url.toLocalFile()).path()));
    auto lease = SecurityScopeLease::make(leased);
    const fs::path target = transferResolved(transferPath(destination));
    // Called once for each item that was handled, whether placed, skipped or failed: after the
    // third of four it reports 0.75. With no items the loop never runs, so nothing is divided by
    // zero.
    auto report = [&](int index) {
        if (progress)
            progress(double(index + 1) / double(total));
    };

    TransferTally tally;
    for (int index = 0; index < total; ++index) {
        // Asked between items, and those already placed keep their effects in the result, so a
        // cancelled run can still be undone.
        if (CurrentTask::isCancelled()) {
            tally.cancelled = true;
            break;
        }
        const QUrl& url = items[index].url;
        const fs::path parent = transferPath(url).parent_path();
        // Compares the item's resolved parent, not the resolved item: a folder reached through a
        // link still counts as the same one, while a link that merely points into the destination
        // is transferred.
        if (transferResolved(parent) == target) {
            ++tally.alreadyThere;
            report(index);
            continue;
        }
        LocalEffect effect;
        effect.id = QUuid::createUuid();
        effect.originalURL = url;
        effect.placement = LocalEffect::Placement::published;
        effect.scopeLease = lease;
        // The original's identities have to be captured before the transfer, because a move
        // deletes the item further down.
        effect.originalResourceIdentity = transferIdentity(transferPath(url));
        effect.originalParentIdentity = transferIdentity(transferResolved(parent));
        try {
            effect.resultingURL = stageAndPlaceItem(url, destination);
        } catch (const FileActionError& error) {
            // A move places a copy first, but what failed for the user is the move.
            const bool moveFailed = move && error.errorCase() == FileActionError::Case::copyFailed;
            tally.failures.push_back({ transferItemName(url),
                moveFailed ? actionsFormat("Could not move \"%@\": %@", { nameInSentence(error.name()), error.reason() }) : error.message() });
            report(index);
            continue;
        } catch (const std::exception& error) {
            tally.failures.push_back({ transferItemName(url), error.what() });
            report(index);
            continue;
        }
        // Identity and fingerprint describe the placed copy, so they can be taken only once its
        // final URL is known.
        effect.resourceIdentity = transferIdentity(transferPath(effect.resultingURL));
        effect.undoFingerprint = FileFingerprint::undoData(effect.resultingURL);
        // Counted before the original is removed: a copy that is in place is a success even if the
        // original then stays.
        ++tally.succeeded;
        effect.kind = move ? LocalEffect::Kind::move : LocalEffect::Kind::copy;
        effect.sourceDeletion = LocalEffect::SourceDeletion::notRequested;
        if (move) {
            std::error_code removal;
            // The original goes only after its copy was placed. For a link, remove_all deletes the
            // link and leaves its target alone, which matches the way links are copied.
            fs::remove_all(transferPath(url), removal);
            if (!removal) {
                effect.sourceDeletion = LocalEffect::SourceDeletion::deleted;
            } else {
                ++tally.kept;
                bool permission = transferRefusedForPermission(removal);
                tally.permission = tally.permission || permission;
                std::string reason = permission ? actionsText("no permission") : removal.message();
                effect.sourceDeletion = LocalEffect::SourceDeletion::originalKept;
                tally.failures.push_back({ transferItemName(url), FileActionError::originalKept(transferItemName(url), reason).message() });
            }
        }
        tally.effects.push_back(std::move(effect));
        report(index);
    }
    std::string message = transferMessage(tally, move, total, destination);
    // Both file lists stay empty; the placed items are told through the resulting URLs of the
    // effects.
    return JobResult::make({ .outputs = {}, .failures = std::move(tally.failures), .total = total, .message = std::move(message),
        .cancelled = tally.cancelled, .effects = std::move(tally.effects), .successfulItemCount = tally.succeeded,
        .successfulFiles = std::vector<QUrl> {} });
}

}
