/*
 * Holds the state a job list shows for one job and announces its changes. The mark functions and
 * update() move it between queued, running, waiting and finished, and rebuild the title to match.
 * They set fields one by one through assign(), which emits changed() for each field that differs,
 * so a listener can be called several times in one transition and see it half done.
 */
#include "KivoInteraction/Jobs/JobRecord.h"

#include "KivoInteraction/Jobs/JobCenterText.h"
#include "KivoInteraction/Jobs/ProgressPresentation.h"

namespace kivo {

JobRecord::JobRecord(OperationDescriptor operation, int count, std::optional<FileKind> itemKind, WallTime startedAt,
    QPoint dropPoint, bool showsSuccessToast)
    : m_id(QUuid::createUuid())
    , m_count(count)
    , m_startedAt(startedAt)
    , m_dropPoint(dropPoint)
    , m_showsSuccessToast(showsSuccessToast)
    , m_operation(std::move(operation))
    , m_itemKind(itemKind)
{
    // Set in the body because queuedTitle() reads m_operation and m_itemKind, which are declared
    // after m_title and so initialized later.
    m_title = queuedTitle();
}

template<class T>
void JobRecord::assign(T& field, const T& value)
{
    // Repeated values stay silent: a pump that reads progress 0.4 twice causes one signal.
    if (field == value)
        return;
    field = value;
    emit changed();
}

std::string JobRecord::queuedTitle() const
{
    return jobCenterText("Queued · ") + ProgressPresentation::title(m_operation, m_count, m_itemKind, std::nullopt);
}

void JobRecord::setUndoReceiptID(std::optional<QUuid> id)
{
    assign(m_undoReceiptID, id);
}

void JobRecord::setUndoNote(std::optional<UndoNote> note)
{
    assign(m_undoNote, note);
}

bool JobRecord::offersUndo() const
{
    // A note that says undone or refused doesn't withdraw the offer; only clearing the receipt
    // does.
    return m_result && m_undoReceiptID && !(m_undoNote && m_undoNote->state == UndoNote::State::undoing);
}

void JobRecord::markQueued()
{
    assign(m_isQueued, true);
    assign(m_isWaitingForInput, false);
    assign(m_title, queuedTitle());
}

void JobRecord::markRunning()
{
    assign(m_isQueued, false);
    assign(m_isWaitingForInput, false);
    assign(m_title, ProgressPresentation::title(m_operation, m_count, m_itemKind, std::nullopt));
}

void JobRecord::markWaitingForInput()
{
    assign(m_isQueued, false);
    assign(m_isWaitingForInput, true);
    assign(m_title, jobCenterText("Waiting for input · ") + ProgressPresentation::title(m_operation, m_count, m_itemKind, std::nullopt));
}

void JobRecord::update(double progress, const std::optional<JobResult>& result, bool savedToDownloads, WallTime now)
{
    assign(m_progress, progress);
    if (!result)
        return;
    assign(m_isQueued, false);
    assign(m_isWaitingForInput, false);
    assign(m_progress, 1.0);
    assign(m_result, result);
    assign(m_title, ProgressPresentation::title(m_operation, m_count, m_itemKind, result));
    assign(m_savedToDownloads, savedToDownloads);
    // Set last: listeners called for the earlier fields can find a result while completedAt() is
    // still empty.
    assign(m_completedAt, std::optional<WallTime>(now));
}

bool JobRecord::isCancellable() const
{
    // A queued or waiting job can be cancelled whatever its operation supports; once it runs, only
    // supportsCancellation counts.
    return m_isQueued || m_isWaitingForInput || m_operation.supportsCancellation;
}

std::optional<std::string> JobRecord::uploadedBucket() const
{
    return m_result ? m_result->uploadedBucket : std::nullopt;
}

std::optional<std::string> JobRecord::fallbackLocationTitle() const
{
    if (!m_result || !m_result->usedFallback)
        return std::nullopt;
    return jobCenterText(m_savedToDownloads ? "Downloads" : "Fallback folder");
}

std::optional<std::string> JobRecord::summaryText() const
{
    if (!m_result)
        return std::nullopt;
    // A message replaces the counts, so a job cancelled in the queue reads "Cancelled" and not "0
    // of 5 completed".
    if (m_result->message)
        return m_result->message;
    const char* key = m_operation.kind == OperationKind::convert ? "%lld of %lld converted" : "%lld of %lld completed";
    return jobCenterTextFormat(key, { std::int64_t(m_result->successfulItemCount), std::int64_t(m_result->total) });
}

}
