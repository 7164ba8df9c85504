/*
 * Keeps the upload state of an editor in a child object of its model, so a later lookup on the
 * same model finds the same object. The state, the attempt id, the running task and the worker
 * live together there, and a reset retires the attempt and the task but keeps the worker for the
 * next upload.
 */
#include "KivoVeskApp/EditorModel/VeskUploadStatus.h"

#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "Platform/Clock.h"
#include "Platform/MainThread.h"
#include "Platform/SerialExecutor.h"
#include "workflow/TaskCancellation.h"

#include <thread>

namespace kivo {

VeskUploadStatus& VeskUploadStatus::of(VeskEditorModel& model)
{
    MainThread::assertCurrent();
    if (auto* status = model.findChild<VeskUploadStatus*>(QString(), Qt::FindDirectChildrenOnly))
        return *status;
    return *new VeskUploadStatus(&model);
}

VeskUploadStatus::VeskUploadStatus(QObject* parent)
    : QObject(parent)
    , m_resetTask(std::make_unique<TimerHandle>())
{
}

VeskUploadStatus::~VeskUploadStatus()
{
    if (m_task)
        m_task->cancel();
    // A cancelled upload may still be unwinding on the worker: it is let go
    // on a thread of its own, so the main thread never waits for it.
    if (m_worker)
        std::thread([worker = std::move(m_worker)]() mutable { worker.reset(); }).detach();
}

void VeskUploadStatus::setState(VeskUploadState state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

QUuid VeskUploadStatus::beginAttempt()
{
    m_attempt = QUuid::createUuid();
    return m_attempt;
}

void VeskUploadStatus::reset()
{
    // The new id comes first, so a callback set off by the cancellations below already finds its
    // attempt outdated. The state goes last: listeners of stateChanged then see no task and no
    // preparation.
    beginAttempt();
    m_resetTask->cancel();
    if (m_task)
        m_task->cancel();
    m_task.reset();
    m_preparing = false;
    setState(VeskUploadState::idle());
}

SerialExecutor& VeskUploadStatus::worker()
{
    if (!m_worker)
        m_worker = std::make_shared<SerialExecutor>("KivoVesk.Upload");
    return *m_worker;
}

}
