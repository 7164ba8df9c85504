/*
 * Keeps only the latest progress, under a lock. finish() sets all three values together, so a
 * reader that sees a result also sees progress 1.0 and the matching flag.
 */
#include "KivoInteraction/Jobs/JobProgressMailbox.h"

namespace kivo {

void JobProgressMailbox::setProgress(double fraction)
{
    std::lock_guard lock(m_lock);
    m_contents.progress = fraction;
}

void JobProgressMailbox::finish(JobResult result, bool savedToDownloads)
{
    std::lock_guard lock(m_lock);
    m_contents.progress = 1.0;
    m_contents.result = std::move(result);
    m_contents.savedToDownloads = savedToDownloads;
}

JobProgressMailbox::Contents JobProgressMailbox::read() const
{
    std::lock_guard lock(m_lock);
    return m_contents;
}

}
