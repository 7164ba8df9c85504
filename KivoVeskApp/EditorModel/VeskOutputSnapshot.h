#pragma once

#include "KivoVesk/VeskDocument.h"

#include <filesystem>
#include <string>

namespace kivo {

class VeskEditorModel;

// The private folder that the share, drag-out and upload outputs render into:
// one folder per snapshot, named by a fresh UUID, inside a per-user folder of
// mode 0700 under $XDG_RUNTIME_DIR (or the cache folder). Writing a snapshot of
// a document and removing one may run on any thread (the upload's worker);
// the model's snapshot runs on the main thread.
namespace VeskOutputSnapshot {

// The output folder (created, private); throws when an existing one is refused.
std::filesystem::path outputTemporaryFolder();
// Removes the output folder and everything in it, once per process: the
// program calls it at launch, before any output can be made.
void removeOutputTemporaryFolder();

// Renders the document to a PNG named `fileName` in a new folder of its own.
// A failed export leaves no folder behind and throws the exporter's error.
std::filesystem::path writeUploadSnapshot(const VeskDocument& document, double scale, const std::string& fileName);

struct Snapshot {
    std::filesystem::path file;
    VeskDocument document; // what the file shows
};
// Ends the model's pending edits, then writes its document at its output
// scale under the name of a capture taken now.
Snapshot writeUploadSnapshot(VeskEditorModel& model);
// Removes the snapshot's own folder; never the output folder or anything else.
void removeUploadSnapshot(const std::filesystem::path& file);

// Tests point the output folder elsewhere and may remove it again.
void setOutputTemporaryFolderForTesting(const std::filesystem::path& folder);

}

}
