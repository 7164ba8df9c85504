#pragma once

#include "KivoVeskApp/EditorModel/VeskUploadState.h"

#include <QtCore/QObject>
#include <QtCore/QUuid>

#include <memory>

namespace kivo {

class SerialExecutor;
class TaskCancellation;
class TimerHandle;
class VeskEditorModel;

// The upload state of one editor, which its upload control shows, with the
// running upload, the pending return to idle and the attempt every late
// callback compares itself with. It lives as long as its model (it is the
// model's child). Main thread only.
class VeskUploadStatus : public QObject {
    Q_OBJECT
public:
    // The model's status, made (idle) on first use.
    static VeskUploadStatus& of(VeskEditorModel& model);
    ~VeskUploadStatus() override;

    const VeskUploadState& state() const { return m_state; }
    // Notifies only a different value.
    void setState(VeskUploadState state);
    const QUuid& attempt() const { return m_attempt; }
    QUuid beginAttempt();

    // The cancellation of the running upload; none when none runs.
    const std::shared_ptr<TaskCancellation>& task() const { return m_task; }
    void setTask(std::shared_ptr<TaskCancellation> task) { m_task = std::move(task); }
    TimerHandle& resetTask() { return *m_resetTask; }
    // A request is between its start and the upload (the workflow is being built).
    bool isPreparing() const { return m_preparing; }
    void setPreparing(bool preparing) { m_preparing = preparing; }

    // A new attempt; the pending reset and the running upload cancelled; idle.
    void reset();

    // The worker this editor's uploads run on, made on first use.
    SerialExecutor& worker();

signals:
    void stateChanged();

private:
    explicit VeskUploadStatus(QObject* parent);

    VeskUploadState m_state;
    QUuid m_attempt = QUuid::createUuid();
    std::shared_ptr<TaskCancellation> m_task;
    std::unique_ptr<TimerHandle> m_resetTask;
    bool m_preparing = false;
    std::shared_ptr<SerialExecutor> m_worker;
};

}
