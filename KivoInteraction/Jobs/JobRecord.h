#pragma once

#include "KivoCore/FileKind.h"
#include "KivoCore/Jobs/JobResult.h"
#include "KivoCore/Jobs/OperationDescriptor.h"

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QUuid>

#include <chrono>
#include <optional>
#include <string>

namespace kivo {

// One submitted job as a job list shows it, from submission until the user
// clears it. Main thread only. `changed` is emitted when a field took a value
// different from the one it held.
class JobRecord : public QObject {
    Q_OBJECT
public:
    using WallTime = std::chrono::system_clock::time_point;

    JobRecord(OperationDescriptor operation, int count, std::optional<FileKind> itemKind, WallTime startedAt,
        QPoint dropPoint, bool showsSuccessToast);

    const QUuid& id() const { return m_id; }
    const std::string& title() const { return m_title; }
    int count() const { return m_count; }
    WallTime startedAt() const { return m_startedAt; }
    QPoint dropPoint() const { return m_dropPoint; }
    bool showsSuccessToast() const { return m_showsSuccessToast; }
    std::optional<WallTime> completedAt() const { return m_completedAt; }
    double progress() const { return m_progress; }
    const std::optional<JobResult>& result() const { return m_result; }
    bool savedToDownloads() const { return m_savedToDownloads; }
    bool isQueued() const { return m_isQueued; }
    bool isWaitingForInput() const { return m_isWaitingForInput; }
    const std::optional<QUuid>& undoReceiptID() const { return m_undoReceiptID; }
    void setUndoReceiptID(std::optional<QUuid> id);
    // Where the owner's undo of this job stands, shown on its row: running,
    // done, or refused with the reason (the text).
    struct UndoNote {
        enum class State { undoing, undone, refused };
        State state = State::undoing;
        std::string text;
        bool operator==(const UndoNote&) const = default;
    };
    // A finished job whose effects can be taken back, and no undo running.
    bool offersUndo() const;
    const std::optional<UndoNote>& undoNote() const { return m_undoNote; }
    void setUndoNote(std::optional<UndoNote> note);
    const OperationDescriptor& operation() const { return m_operation; }
    std::optional<FileKind> itemKind() const { return m_itemKind; }

    void markQueued();
    void markRunning();
    void markWaitingForInput();
    // Stores the progress; with a result it also finishes the record, stamped with `now`.
    void update(double progress, const std::optional<JobResult>& result, bool savedToDownloads, WallTime now);

    bool isCancellable() const;
    const std::string& operationID() const { return m_operation.id; }
    std::optional<std::string> uploadedBucket() const;
    // "Downloads" or "Fallback folder" when the outputs went to a fallback place.
    std::optional<std::string> fallbackLocationTitle() const;
    // "3 of 4 converted", or the result's message; none before the result.
    std::optional<std::string> summaryText() const;

signals:
    void changed();

private:
    std::string queuedTitle() const;
    template<class T>
    void assign(T& field, const T& value);

    QUuid m_id;
    std::string m_title;
    int m_count = 0;
    WallTime m_startedAt;
    QPoint m_dropPoint;
    bool m_showsSuccessToast = false;
    std::optional<WallTime> m_completedAt;
    double m_progress = 0;
    std::optional<JobResult> m_result;
    bool m_savedToDownloads = false;
    bool m_isQueued = true;
    bool m_isWaitingForInput = false;
    std::optional<QUuid> m_undoReceiptID;
    std::optional<UndoNote> m_undoNote;
    OperationDescriptor m_operation;
    std::optional<FileKind> m_itemKind;
};

}
