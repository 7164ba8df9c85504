#pragma once

#include "KivoCore/Jobs/JobResult.h"

#include <mutex>
#include <optional>

namespace kivo {

// Hands one running job's progress and final result from its worker thread to
// the main thread's progress pump. Any thread.
class JobProgressMailbox {
public:
    struct Contents {
        double progress = 0;
        std::optional<JobResult> result;
        bool savedToDownloads = false;
    };

    void setProgress(double fraction);
    void finish(JobResult result, bool savedToDownloads);
    // All three values in one critical section.
    Contents read() const;

private:
    mutable std::mutex m_lock;
    Contents m_contents;
};

}
