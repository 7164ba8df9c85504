#pragma once

#include "KivoVesk/VeskDocument.h"
#include "KivoVeskApp/Editor/VeskShareTargets.h"
#include "Platform/Error.h"

#include <QtCore/QPointer>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

namespace kivo {

class ProcessLauncher;
struct ProcessEnd;
class VeskEditorModel;

// A share target that ended with an error before it had taken the image
// (`xdg-email` without a mail program ends with status 3).
class VeskShareTargetError : public Error {
public:
    VeskShareTargetError(const VeskShareTarget& target, const ProcessEnd& end);
};

// One editor's sharing: each share renders the document to a snapshot file,
// offers the targets for it, and starts the chosen one with that file. A
// target counts as shared once it has ended well, or is still running after
// the settle time (it has the image open); then, when the file still shows
// the editor's current document, the output is marked completed (sharing
// never closes the editor). A target that does not start, or ends with an
// error before that, is not counted, and the user is told why. The files stay until the editor window closes, since
// a target may read them late; then `cleanup` removes every one of them,
// even while a target is still reading (it keeps its open file). Each file
// lives in a snapshot folder of its own, so nothing another editor wrote is
// ever touched. Main thread only.
class VeskShareSession {
public:
    using Targets = std::function<std::vector<VeskShareTarget>(const std::filesystem::path&)>;

    using FailureHandler = std::function<void(const std::exception&)>;
    static constexpr std::chrono::milliseconds defaultSettleTime { 3000 };

    explicit VeskShareSession(ProcessLauncher& launcher, Targets targets = &desktopShareTargets,
        std::chrono::milliseconds settleTime = defaultSettleTime);
    ~VeskShareSession();

    // Renders the model's document and returns the file to share. Throws the
    // rendering error; then nothing is recorded.
    std::filesystem::path share(VeskEditorModel& model);
    std::vector<VeskShareTarget> targets(const std::filesystem::path& file) const { return m_targets(file); }
    // Starts the target with a file of this session. Throws ProcessLaunchError
    // when it does not start; nothing is marked then. A target that ends with
    // an error within the settle time reaches `onFailure` (a
    // VeskShareTargetError) instead of being counted.
    void shareWith(const VeskShareTarget& target, const std::filesystem::path& file, FailureHandler onFailure);
    // The editor window is closing.
    void cleanup();

    const std::vector<std::filesystem::path>& files() const { return m_files; }

private:
    void countAsShared(const std::filesystem::path& file);

    ProcessLauncher* m_launcher;
    Targets m_targets;
    std::chrono::milliseconds m_settleTime;
    // Outcomes that arrive after the session has gone find this expired.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::vector<std::filesystem::path> m_files;
    QPointer<VeskEditorModel> m_model;
    std::map<std::filesystem::path, VeskDocument> m_sharedDocuments;
};

}
