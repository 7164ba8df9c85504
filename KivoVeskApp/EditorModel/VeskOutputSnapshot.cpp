/*
 * Keeps the files that outputs render into, with a folder for each snapshot inside one output
 * folder. The output folder's path is worked out on first use and held in shared state under a
 * lock, while rendering and deleting run outside that lock. The model's variant settles and copies
 * the document, then hands the copy to the plain variant.
 */
#include "KivoVeskApp/EditorModel/VeskOutputSnapshot.h"

#include "KivoVesk/VeskExporter.h"
#include "KivoVesk/VeskFileName.h"
#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "Platform/Clock.h"
#include "Platform/MainThread.h"
#include "Platform/PrivateFolder.h"

#include <QtCore/QUuid>

#include <mutex>
#include <optional>

namespace kivo::VeskOutputSnapshot {

namespace fs = std::filesystem;

namespace {

// The upload writes its snapshot on its worker while the main thread may
// compute the folder or remove it at launch: the state is shared under a lock.
struct OutputFolderState {
    std::mutex lock;
    std::optional<fs::path> folder;
    bool removed = false;
};

OutputFolderState& outputFolderState()
{
    static OutputFolderState state;
    return state;
}

fs::path outputFolderPath()
{
    OutputFolderState& state = outputFolderState();
    std::lock_guard guard(state.lock);
    if (!state.folder)
        state.folder = PrivateFolder::runtime() / "outputs";
    // Returned by value, so callers use the path after the lock is released.
    return *state.folder;
}

}

fs::path outputTemporaryFolder()
{
    return PrivateFolder::ensure(outputFolderPath());
}

void removeOutputTemporaryFolder()
{
    {
        // The inner scope must end before outputFolderPath() is called: it takes the same mutex,
        // which is not recursive, and would deadlock.
        OutputFolderState& state = outputFolderState();
        std::lock_guard guard(state.lock);
        if (state.removed)
            return;
        state.removed = true;
    }
    std::error_code ignored;
    fs::remove_all(outputFolderPath(), ignored);
}

fs::path writeUploadSnapshot(const VeskDocument& document, double scale, const std::string& fileName)
{
    const fs::path folder = PrivateFolder::ensure(
        outputTemporaryFolder() / QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    const fs::path file = folder / fileName;
    try {
        VeskExporter::exportDocument(document, VeskFormat::png, file, 0.9, scale);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        throw;
    }
    return file;
}

Snapshot writeUploadSnapshot(VeskEditorModel& model)
{
    MainThread::assertCurrent();
    model.finishPendingEdits();
    // The file is rendered from this copy, so the returned document and the picture agree.
    Snapshot snapshot { {}, model.document() };
    snapshot.file = writeUploadSnapshot(snapshot.document, model.documentScale(),
        VeskFileName::make(model.clock().wallNow(), VeskFormat::png, model.timeZone()));
    return snapshot;
}

void removeUploadSnapshot(const fs::path& file)
{
    // For outputs/ID/a.png the folder is outputs/ID and its parent matches; for outputs/a.png the
    // parent lies above outputs, so nothing is removed.
    const fs::path folder = file.parent_path();
    // Only a folder of our own inside the output folder: a stray path never
    // takes anything else with it.
    if (folder.parent_path() != outputFolderPath())
        return;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

void setOutputTemporaryFolderForTesting(const fs::path& folder)
{
    OutputFolderState& state = outputFolderState();
    std::lock_guard guard(state.lock);
    state.folder = folder;
    // Lets the once-only removal run again for the new folder.
    state.removed = false;
}

}
