/*
 * Renders the document to a PNG at construction, hands out that file's path and bytes during the
 * drag, and settles the outcome afterwards. The drop has to be recorded before evaluateClose is
 * called, since that method decides from the stored drop. The removal timer holds a copy of the
 * path, so the cleanup does not depend on this object.
 */
#include "KivoVeskApp/EditorModel/VeskFilePromise.h"

#include "KivoVeskApp/EditorModel/VeskEditorModel.h"
#include "KivoVeskApp/EditorModel/VeskOutputSnapshot.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/MainThread.h"

#include <QtCore/QFile>

#include <list>

namespace kivo {

namespace {

const Logger& filePromiseLog()
{
    static const Logger logger("org.kivo.KivoVesk", "VeskCapture");
    return logger;
}

// The timed removals of drag snapshots outlive every drag and editor; kept
// for the whole run and never cancelled at exit (the clock may be gone).
std::list<TimerHandle>& pendingSnapshotRemovals()
{
    // Allocated once and not deleted, so no handle's destructor runs during static destruction.
    static auto* removals = new std::list<TimerHandle>;
    return *removals;
}

}

VeskFilePromise::VeskFilePromise(VeskEditorModel& model)
{
    MainThread::assertCurrent();
    VeskOutputSnapshot::Snapshot written = VeskOutputSnapshot::writeUploadSnapshot(model);
    m_snapshot = std::move(written.document);
    m_fileURL = written.file;
    m_model = &model;
    const std::filesystem::path file = m_fileURL;
    pendingSnapshotRemovals().push_back(
        model.clock().schedule(snapshotLifetime, [file] { VeskOutputSnapshot::removeUploadSnapshot(file); }));
}

QByteArray VeskFilePromise::pngBytes() const
{
    QFile file(QString::fromStdString(m_fileURL.string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    // The bytes are copied out of the mapping, which ends when the file object is destroyed on
    // return; if mapping fails, a plain read takes over.
    if (uchar* mapped = file.map(0, size))
        return QByteArray(reinterpret_cast<const char*>(mapped), size);
    return file.readAll();
}

void VeskFilePromise::evaluateClose()
{
    MainThread::assertCurrent();
    // Without a recorded drop the drag stays unsettled, so a later call can still settle it.
    if (!m_drop || m_closeEvaluated)
        return;
    m_closeEvaluated = true;
    const Drop drop = *m_drop;
    const bool accepted = drop.action != Qt::IgnoreAction && !drop.overOwnWindow;
    if (accepted && m_snapshot && m_model) {
        filePromiseLog().info(std::string("Image drag accepted external output option=")
            + ((drop.modifiers & Qt::AltModifier) ? "true" : "false"));
        m_model->outputDidFinish(*m_snapshot, VeskOutputKind::drag, drop.modifiers, true);
    }
    m_snapshot.reset();
    m_model = nullptr;
}

}
