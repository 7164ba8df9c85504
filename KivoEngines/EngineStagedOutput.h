#pragma once

#include "KivoCore/Jobs/OutputNamer.h"
#include "KivoEngines/EngineWorkFolder.h"

#include <QtCore/QUrl>

#include <filesystem>

namespace kivo {

// One output on its way to the name OutputPlacer gives it: written in a hidden
// work folder inside the folder it goes to, so that a small temporary volume
// plays no part, a full disk is met where the output would land, and placing
// it is a rename. It is written under the name it will most likely get, so
// that a failed write names the file the user will look for. The work folder
// goes however the run ends.
class EngineStagedOutput {
public:
    EngineStagedOutput(const QUrl& source, OutputNamer::Naming naming);

    // Where the engine writes the output.
    const std::filesystem::path& path() const { return m_path; }
    // Where it would be placed now: the file a failed write names.
    const std::filesystem::path& target() const { return m_target; }
    // Moves the written output to a free name; throws the placer's errors.
    QUrl place() const;

private:
    QUrl m_source;
    OutputNamer::Naming m_naming;
    std::filesystem::path m_target; // where the placer would put it now
    EngineWorkFolder m_work;
    std::filesystem::path m_path;
};

}
