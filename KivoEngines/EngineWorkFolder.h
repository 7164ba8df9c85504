#pragma once

#include "KivoCore/Jobs/OutputNamer.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

class StageFolder;

// A private folder of one engine run, named by a new UUID and readable by its
// owner only, removed (ignoring failures) when the run ends however it ends,
// unless its contents were moved away already.
class EngineWorkFolder {
public:
    // A hidden stage inside the folder the result `reportedFile` goes to, as
    // results and the converters' work can be as large as the input or larger
    // (pages, PDFs, pictures): a small temporary volume (a tmpfs /tmp) plays
    // no part, a full disk is met where the results would land, and they are
    // moved into place by a rename. A killed run's stage is removed at the
    // next start (StageFolder). A folder that takes no stage (read-only, no
    // permission, gone) fails as FileWriteError naming `reportedFile`, as its
    // placing would have, never the stage's made-up name. An engine whose
    // stages are swept apart names them by `prefix`.
    EngineWorkFolder(const std::filesystem::path& resultFolder, const std::filesystem::path& reportedFile,
        std::string_view prefix = workPrefix);
    // The same for the output OutputPlacer will place from `namingSource`
    // with `naming`: in its folder, reporting the name it would get now.
    EngineWorkFolder(const QUrl& namingSource, const OutputNamer::Naming& naming, std::string_view prefix = workPrefix);
    ~EngineWorkFolder();
    EngineWorkFolder(const EngineWorkFolder&) = delete;
    EngineWorkFolder& operator=(const EngineWorkFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The result the folder was made for, which its failures name.
    const std::filesystem::path& reportedFile() const { return m_reportedFile; }
    // Writes a file of the work (a private copy of a source, say) inside the
    // folder; a failure (a full disk) names the result the folder was made
    // for, the file the user looks for, as FileWriteError.
    void writeFile(const std::filesystem::path& file, std::string_view bytes) const;
    // A new UUID-named path inside the folder with the given extension (none when empty).
    std::filesystem::path newFile(const std::string& extension) const;
    // A path inside the folder under the name OutputPlacer will most likely
    // give the output of `source` with `naming`, so that a failed write (a
    // full disk) names the file the user will look for, not a made-up one.
    std::filesystem::path newOutputFile(const QUrl& source, const OutputNamer::Naming& naming) const;
    // A new folder inside, for results that are a folder of files; it is
    // the owner's alone until makeShareable.
    std::filesystem::path newFolder() const;
    // Opens a folder to the user's usual folder mode before it is handed
    // over as an output itself.
    static void makeShareable(const std::filesystem::path& folder);

    static constexpr std::string_view workPrefix = ".kivo-work-";

private:
    // The output's path worked out once: naming it asks the disk for a free name.
    EngineWorkFolder(const std::filesystem::path& reportedFile, std::string_view prefix);

    std::unique_ptr<StageFolder> m_stage;
    std::filesystem::path m_path;
    std::filesystem::path m_reportedFile;
};

// The folder an item's results go to: the one the user chose, else the item's own.
std::filesystem::path engineResultFolder(const std::filesystem::path& item, const std::optional<QUrl>& outputDirectory);

// Where OutputPlacer would put the output of `namingSource` with `naming` now:
// the file a failure before the placing names.
std::filesystem::path engineOutputTarget(const QUrl& namingSource, const OutputNamer::Naming& naming);

// Removes a file or folder, ignoring every failure (also when nothing is there).
void engineRemoveIfPresent(const std::filesystem::path& path);

}

#include <QtCore/QUrl>

namespace kivo {

// A file URL's path as the file system spells it, and back.
std::filesystem::path engineLocalPath(const QUrl& url);
QUrl engineFileUrl(const std::filesystem::path& path);

}
