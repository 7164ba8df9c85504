// Copy, quick save and the bookkeeping every output of the editor runs through.
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"

#include "KivoVesk/VeskExporter.h"
#include "KivoVesk/VeskFileName.h"
#include "KivoVeskApp/EditorModel/VeskClipboardItem.h"
#include "KivoVeskApp/EditorModel/VeskOutputError.h"
#include "Platform/AppClipboardWrites.h"
#include "KivoEngines/Image/ImageFileStaging.h"
#include "KivoCore/Jobs/FileWriteError.h"
#include "Platform/Clock.h"
#include "Platform/Pasteboard.h"

#include <cerrno>
#include <system_error>

namespace kivo {

void VeskEditorModel::copyToPasteboard(Pasteboard& pasteboard, Qt::KeyboardModifiers modifiers)
{
    finishPendingEdits();
    const VeskDocument output = m_document;
    PasteboardItem item = renderClipboardItem(output, documentScale());
    // writeItem replaces the contents in one step; a refused write leaves the
    // user's clipboard as it was instead of empty.
    if (!AppClipboardWrites::shared().write(pasteboard, item))
        throw VeskOutputError::fileWriteUnknown();
    outputDidFinish(output, VeskOutputKind::copy, modifiers, true);
}

std::filesystem::path VeskEditorModel::quickSave(Qt::KeyboardModifiers modifiers, bool mayClose)
{
    namespace fs = std::filesystem;
    const VeskSettingsStore store = settings();
    const VeskFormat format = store.quickSaveFormat();
    const std::string extension(fileExtension(format));
    const std::string name = VeskFileName::make(m_clock->wallNow(), format, m_timeZone);
    fs::path folder;
    try {
        folder = store.preparedQuickSaveFolder();
    } catch (const FileWriteError&) {
        throw;
    } catch (const fs::filesystem_error& error) {
        throw FileWriteError(store.quickSaveFolder() / name, error.code());
    }
    const fs::path first = folder / name;
    const std::string base = first.stem().string();

    auto candidateFor = [&](int n) {
        return n < 2 ? first : folder / (base + " (" + std::to_string(n) + ")." + extension);
    };
    auto exists = [](const fs::path& path) {
        std::error_code error;
        return fs::exists(fs::symlink_status(path, error));
    };
    int n = 1;
    while (exists(candidateFor(n)))
        n = n < 2 ? 2 : n + 1;

    finishPendingEdits();
    const VeskDocument output = m_document;
    const double scale = documentScale();

    // One stage beside the final name, then linked in without replacing: a
    // file that appears under that name meanwhile is never overwritten, and
    // the next free name is taken instead. A stage left by a save that was
    // killed goes at the next save into this folder.
    const std::string bytes = VeskExporter::encodeDocument(output, format, 0.9, scale, first.filename().string());
    ImageFileStage stage(first, bytes,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    while (!stage.placeWithoutReplacing(candidateFor(n)))
        n = n < 2 ? 2 : n + 1;
    outputDidFinish(output, VeskOutputKind::save, modifiers, mayClose);
    return candidateFor(n);
}

void VeskEditorModel::outputDidFinish(const VeskDocument& outputDocument, VeskOutputKind kind,
    Qt::KeyboardModifiers modifiers, bool mayClose)
{
    if (!(m_document == outputDocument) || m_cropSession || m_isEditingText || m_editing || m_isPointerGestureActive)
        return;
    markOutputCompleted();
    if (!mayClose || !settings().closesAfter(kind) || (modifiers & Qt::AltModifier))
        return;
    if (m_outputCloseIsBlocked && m_outputCloseIsBlocked())
        return;
    if (m_requestOutputClose)
        m_requestOutputClose();
}

void VeskEditorModel::markOutputCompleted()
{
    assign(m_hasCompletedOutput, true, &VeskEditorModel::hasCompletedOutputChanged);
    assign(m_acknowledgedDocument, std::optional<VeskDocument>(m_document), &VeskEditorModel::acknowledgedDocumentChanged);
    fireOnChange();
}

}
