#pragma once

#include "Platform/StaleStaging.h"

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

// Where a job leaves hidden items behind when it is killed: stages beside its
// destinations, and the user's own items under hidden names while a batch
// rename runs. Each job keeps a record file of its own in the journal folder,
// locked (flock) for as long as the job lives and removed at its end; a record
// that can be locked belongs to a job that is gone. The next start reads such
// records and clears up after them: hidden items go back to a visible name,
// abandoned stages are removed through the stale-staging sweep.
//
// Journalling never stops a job: a record that cannot be written is skipped.
class StagingJournal {
public:
    explicit StagingJournal(const std::filesystem::path& journalFolder = defaultFolder());
    ~StagingJournal();
    StagingJournal(const StagingJournal&) = delete;
    StagingJournal& operator=(const StagingJournal&) = delete;

    // The job makes stages "<prefix><UUID>" of this kind in `folder`.
    void noteStages(const std::filesystem::path& folder, std::string_view prefix, StaleStaging::Kind kind);
    // The job moves items to hidden names beside them: (hidden, original).
    void noteHiddenNames(const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& names);

    // "<state folder>/kivo-vesk/staging"; an empty path when it is refused.
    static std::filesystem::path defaultFolder();

    // Clears up after every job of the journal folder that is gone: an item
    // still under its hidden name goes back to its original name, or, when
    // that is taken, to the first free "name 2.ext", "name 3.ext", ...; the
    // abandoned stages of each noted folder are removed. Links are renamed as
    // links and never followed. Returns the visible paths items went back to.
    static std::vector<std::filesystem::path> recoverAbandoned(const std::filesystem::path& journalFolder = defaultFolder());

private:
    void append(const std::string& record);
    std::filesystem::path m_path;
    int m_fd = -1;
};

}
