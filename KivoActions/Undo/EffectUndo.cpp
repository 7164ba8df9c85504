/*
 * Takes one recorded file action back on disk, after checking that the disk still looks as the
 * action left it. undo picks one of three ways: trash the result when the source was kept, rename
 * the result back on the same volume, or copy it back across volumes and trash the remainder. A
 * fingerprint check comes before each way, and both restoring ways repeat it together with the
 * parent folder check just before the rename. What was done goes into the caller's Progress, which
 * stays usable when a later step throws.
 */
#include "KivoActions/Undo/EffectUndo.h"

#include "KivoActions/ActionsText.h"
#include "KivoActions/Rename/ExclusiveRename.h"
#include "KivoActions/Transfer/ItemCopy.h"
#include "KivoActions/Undo/UndoError.h"
#include "Platform/NameInSentence.h"
#include "Platform/StageFolder.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <filesystem>
#include <system_error>

#include <cerrno>
#include <sys/stat.h>

namespace kivo {

namespace {

std::filesystem::path effectUndoPath(const QUrl& url)
{
    return std::filesystem::path(QFile::encodeName(url.toLocalFile()).toStdString());
}

// The original's folder with links resolved: the folder the item goes back into.
QUrl effectUndoResolvedParent(const LocalEffect& effect)
{
    // Only the parent is resolved, since the original itself is normally gone by now. canonical
    // throws when the folder does not exist, so nothing is put back then.
    const std::filesystem::path parent = effectUndoPath(effect.originalURL).parent_path();
    return QUrl::fromLocalFile(QFile::decodeName(std::filesystem::canonical(parent).c_str()));
}

std::string effectUndoChangedText()
{
    return actionsText("File or directory changed after the action; Undo refused");
}

// Puts the item back under its original name, never over what is there now.
// The refusal is told in words and names the item, not the system's error
// with both full paths.
void effectUndoPutBack(const QUrl& from, const QUrl& original)
{
    try {
        renameExclusively(from, original);
    } catch (const std::system_error& error) {
        const std::string name = nameInSentence(QFileInfo(original.toLocalFile()).fileName().toStdString());
        if (error.code() == std::errc::file_exists)
            throw UndoError(actionsFormat("An item named \u201c%@\u201d is in its original place now; Undo refused", { name }));
        throw UndoError(actionsFormat("\u201c%@\u201d could not be put back: %@; Undo refused", { name, error.code().message() }));
    }
}

}

namespace {

// Why a copy could not be moved to the Trash, as the end of a sentence.
std::string effectUndoTrashReason(const std::exception& error)
{
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    // Errno values mean something only in these two categories; an error from elsewhere speaks for
    // itself through what().
    if (!system || (system->code().category() != std::generic_category() && system->code().category() != std::system_category()))
        return error.what();
    switch (system->code().value()) {
    case EROFS:
        return actionsText("its volume is read only");
    case EACCES:
    case EPERM:
        return actionsText("you don\u2019t have permission to change its folder");
    case ENOENT:
        return actionsText("it is no longer there");
    case ENOTSUP:
    case EXDEV:
        return actionsText("its volume has no Trash");
    default:
        return actionsText("the Trash refused it");
    }
}

}

void EffectUndo::removeLeftoverCopy(const LocalEffect& effect, Progress& progress) const
{
    // The original is back, so nothing of this effect is left to undo: a copy
    // that cannot go is the user's to remove, said once, and not offered
    // again as an Undo that would fail the same way.
    progress.handled.insert(effect.id);
    const std::string original = nameInSentence(QFileInfo(effect.originalURL.toLocalFile()).fileName().toStdString());
    const std::string folder = nameInSentence(QFileInfo(QFileInfo(effect.resultingURL.toLocalFile()).absolutePath()).fileName().toStdString());
    try {
        // The copy may have been edited in the meantime and then holds work the restored original
        // lacks, so a changed copy stays.
        verifyFingerprint(effect);
    } catch (const UndoError&) {
        throw UndoError(actionsFormat("\u201c%@\u201d is back in its place; its copy in \u201c%@\u201d changed since and was left there.",
            { original, folder }));
    }
    try {
        m_hooks.trash(effect.resultingURL);
    } catch (const std::exception& error) {
        throw UndoError(actionsFormat(
            "\u201c%@\u201d is back in its place; its copy in \u201c%@\u201d could not be moved to the Trash: %@. Remove the copy yourself.",
            { original, folder, effectUndoTrashReason(error) }));
    }
}

void EffectUndo::verifyFingerprint(const LocalEffect& effect) const
{
    auto recorded = m_fingerprints.find(effect.id);
    // A missing fingerprint counts as a change: without a record there is nothing to compare with.
    if (recorded == m_fingerprints.end())
        throw UndoError(effectUndoChangedText());
    const FileFingerprint now = FileFingerprint::take(effect.resultingURL, FileFingerprint::Cancellation::honoured);
    if (now != recorded->second)
        throw UndoError(effectUndoChangedText());
}

void EffectUndo::verifyOriginalParent(const LocalEffect& effect)
{
    const std::string message
        = actionsText("Original parent folder changed or is unavailable. Reconnect the original folder; Undo refused.");
    if (!effect.originalParentIdentity)
        throw UndoError(message);
    // The path alone proves nothing: another folder made under the same name normally has a
    // different identity and is refused.
    if (LocalResourceIdentity::capture(effectUndoResolvedParent(effect)) != *effect.originalParentIdentity)
        throw UndoError(message);
}

void EffectUndo::restoreAcrossVolumes(const LocalEffect& effect) const
{
    const std::filesystem::path original = effectUndoPath(effect.originalURL);
    // A locked stage, so that a copy cut short by a crash is removed at the next start.
    const StageFolder staging(original.parent_path(), ".kivo-undo-");
    const std::filesystem::path staged = staging.path() / "item";
    ItemCopy::copy(effectUndoPath(effect.resultingURL), staged, ItemCopy::Times::preserve);
    // The digest cannot serve here, because it covers inode and volume numbers that differ for a
    // copy; the contents are compared instead.
    if (!ItemCopy::sameContents(effectUndoPath(effect.resultingURL), staged))
        throw UndoError(actionsText("Restored copy could not be verified"));
    if (m_hooks.beforePublish)
        m_hooks.beforePublish(effect.originalURL);
    // Copying can take long, so both checks run again as late as possible, right before the staged
    // item is renamed into place.
    verifyFingerprint(effect);
    verifyOriginalParent(effect);
    effectUndoPutBack(QUrl::fromLocalFile(QFile::decodeName(staged.c_str())), effect.originalURL);
}

void EffectUndo::undo(const LocalEffect& effect, Progress& progress) const
{
    verifyFingerprint(effect);

    // The original still stands after a copy, and after a move whose source was not deleted, so
    // undoing means no more than removing the result.
    const bool keptSource = effect.kind == LocalEffect::Kind::copy
        || (effect.kind == LocalEffect::Kind::move && effect.sourceDeletion != LocalEffect::SourceDeletion::deleted);
    if (progress.cleanupOnly.count(effect.id)) {
        removeLeftoverCopy(effect, progress);
        return;
    }
    if (effect.placement == LocalEffect::Placement::published && keptSource) {
        // Progress is written after the Trash accepted the item; a throw leaves the effect
        // unhandled and so open to another try.
        m_hooks.trash(effect.resultingURL);
        progress.handled.insert(effect.id);
        progress.applied.push_back(effect);
        return;
    }

    verifyOriginalParent(effect);
    const QUrl parent = effectUndoResolvedParent(effect);
    std::uint64_t parentVolume = LocalResourceIdentity::capture(parent).volumeNumber;
    if (m_hooks.parentVolumeNumber)
        parentVolume = m_hooks.parentVolumeNumber(parent);

    // A rename cannot cross volumes: a result on volume 7 whose original folder is on volume 5 is
    // copied back. A result without a recorded identity takes the same way.
    if (!effect.resourceIdentity || effect.resourceIdentity->volumeNumber != parentVolume) {
        restoreAcrossVolumes(effect);
        // Both entries come before the cleanup, which may throw: the original is already back and
        // the caller must still learn of it.
        progress.cleanupOnly.insert(effect.id);
        progress.applied.push_back(effect);
        removeLeftoverCopy(effect, progress);
        return;
    }

    if (m_hooks.beforePublish)
        m_hooks.beforePublish(effect.originalURL);
    verifyFingerprint(effect);
    verifyOriginalParent(effect);
    effectUndoPutBack(effect.resultingURL, effect.originalURL);
    progress.applied.push_back(effect);
    progress.handled.insert(effect.id);
}

}
