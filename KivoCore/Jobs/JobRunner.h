#pragma once

#include "KivoCore/Jobs/FileOperation.h"
#include "KivoCore/Jobs/OutputLocation.h"

#include <QtCore/QUrl>

#include <map>
#include <optional>
#include <vector>

namespace kivo {

// Runs one operation over the items of one job and folds the outcome into one
// JobResult: one request per item (or one for all when the operation combines
// items), outputs placed where the resolver says, progress that never goes
// back, a failed request costing only its own items, and cancellation (the
// bound CurrentTask, CancelledError, or a result marked cancelled) ending the
// job with what was done. A call blocks its thread until the job is over;
// several jobs run side by side on several threads, since the runner keeps no
// state of its own.
class JobRunner {
public:
    explicit JobRunner(OutputLocationResolver resolver) : m_resolver(std::move(resolver)) { }

    // Never throws: every failure ends up in the result.
    JobResult run(FileOperation& operation, const std::vector<FileItem>& items, const std::optional<QUrl>& explicitFolder,
        const std::map<QUrl, QUrl>& outputFolderByInput, const ProgressFunction& progress) const;

    // One request: access to its items (and output folder) opened for its
    // duration and closed in reverse order, whatever happens. Throws the
    // resolver's, the cancellation check's or the operation's error unchanged.
    JobResult runRequest(FileOperation& operation, const std::vector<FileItem>& items,
        std::optional<OutputLocation> location, const ProgressFunction& progress) const;

    const OutputLocationResolver& resolver() const { return m_resolver; }

private:
    OutputLocationResolver m_resolver;
};

}
