#pragma once

#include "KivoVeskApp/Editor/VeskSettingsStore.h"
#include "KivoVeskApp/EditorModel/VeskUploadWorkflow.h"

#include <filesystem>
#include <functional>
#include <string>

namespace kivo {

class Clock;
class Pasteboard;
class VeskEditorModel;
struct VeskDocument;

// What an editor's uploads take from the program.
struct VeskUploadEnvironment {
    Pasteboard* pasteboard = nullptr;
    Clock* clock = nullptr;
    VeskUploadWorkflow::Factory makeWorkflow;
    // R2 was asked for but is not set up: the shell opens the upload settings.
    std::function<void()> needsSettings;
    // After the result was copied: shows what was copied beside the editor.
    std::function<void(const std::string& copied, VeskEditorModel& model)> presentToast;
    // Renders the document to a new PNG file of its own folder; runs on the
    // upload's worker. The default writes into the output temporary folder.
    std::function<std::filesystem::path(const VeskDocument& document, double scale)> writeSnapshot;
    // Removes the snapshot's folder, ignoring errors; runs on the worker.
    std::function<void(const std::filesystem::path& file)> removeSnapshot;
};

// The upload of one editor's document from request to copied link. The
// request, the state changes and the completion run on the main thread; the
// workflow's building, the rendering and the upload step run on the editor's
// upload worker, and their answers come back by MainThread::post, dropped
// when the status's attempt moved on meanwhile.
class VeskEditorUpload {
public:
    static constexpr int resultSeconds = 5;

    // Starts an upload unless one runs. `automatic` goes to R2 when R2 is
    // ready, else to Filebin; R2 asked for without a usable setup calls
    // `needsSettings` and leaves the state as it was.
    static void start(VeskEditorModel& model, VeskUploadDestination requested, const VeskUploadEnvironment& environment);

    // The default snapshot files: "<output temporary folder>/<UUID>/Kivo Vesk ... .png".
    static std::filesystem::path writeSnapshotFile(const VeskDocument& document, double scale);
    static void removeSnapshotFile(const std::filesystem::path& file);
};

}
