#pragma once

#include "KivoVesk/VeskDocument.h"
#include "KivoVeskApp/Editor/VeskShareTargets.h"

#include <QtCore/QPointer>

#include <filesystem>
#include <functional>
#include <map>
#include <vector>

namespace kivo {

class ProcessLauncher;
class VeskEditorModel;

// One editor's sharing: each share renders the document to a snapshot file,
// offers the targets for it, and starts the chosen one with that file. A
// target that starts counts as shared: when the file still shows the
// editor's current document, the output is marked completed (sharing never
// closes the editor). The files stay until the editor window closes, since
// a target may read them late; then `cleanup` removes every one of them,
// even while a target is still reading (it keeps its open file). Each file
// lives in a snapshot folder of its own, so nothing another editor wrote is
// ever touched. Main thread only.
class VeskShareSession {
public:
    using Targets = std::function<std::vector<VeskShareTarget>(const std::filesystem::path&)>;

    explicit VeskShareSession(ProcessLauncher& launcher, Targets targets = &desktopShareTargets);
    ~VeskShareSession();

    // Renders the model's document and returns the file to share. Throws the
    // rendering error; then nothing is recorded.
    std::filesystem::path share(VeskEditorModel& model);
    std::vector<VeskShareTarget> targets(const std::filesystem::path& file) const { return m_targets(file); }
    // Starts the target with a file of this session. Throws ProcessLaunchError
    // when it does not start; nothing is marked then.
    void shareWith(const VeskShareTarget& target, const std::filesystem::path& file);
    // The editor window is closing.
    void cleanup();

    const std::vector<std::filesystem::path>& files() const { return m_files; }

private:
    ProcessLauncher* m_launcher;
    Targets m_targets;
    std::vector<std::filesystem::path> m_files;
    QPointer<VeskEditorModel> m_model;
    std::map<std::filesystem::path, VeskDocument> m_sharedDocuments;
};

}
