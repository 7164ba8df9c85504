// The review model's one render path: the file that every output copies.
// The source itself when the edits change nothing, else one export per
// distinct edit list, cached for the model's life; a second request waits for
// the running export. Every export carries an identifier, so that progress and
// results that arrive after it stopped being current are dropped.
#include "KivoVeskApp/Review/RecordingReviewModel.h"

#include "KivoVesk/VideoEdit/VideoEditExport.h"
#include "Platform/CancelledError.h"
#include "Platform/MainThread.h"
#include "Platform/PrivateFolder.h"
#include "Platform/UuidText.h"

#include <thread>

namespace kivo {

// One running export, shared by the model, the worker thread and the completion posted to the main
// thread. The worker uses only the output path and the cancellation token; the waiters are touched
// on the main thread alone, so they need no lock.
struct RecordingReviewModel::ExportTask {
    QUuid id;
    std::filesystem::path output;
    CancellationToken cancellation;
    // The request that started the export, then those that joined it.
    std::vector<VeskAsync<std::filesystem::path>> waiters;
    CancellationToken request;
    // Kept so that the completion can take the waker off the request again.
    CancellationToken::Waker requestWaker = 0;
};

namespace {

void reviewRemoveQuietly(const std::filesystem::path& file)
{
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

}

void RecordingReviewModel::setExporting(bool exporting)
{
    setObserved(m_isExporting, exporting, &RecordingReviewModel::isExportingChanged);
}

void RecordingReviewModel::setExportProgress(double progress)
{
    setObserved(m_exportProgress, progress, &RecordingReviewModel::exportProgressChanged);
}

void RecordingReviewModel::setExportID(std::optional<QUuid> id)
{
    setObserved(m_exportID, std::move(id), &RecordingReviewModel::exportIDChanged);
}

void RecordingReviewModel::setExportTask(std::shared_ptr<ExportTask> task)
{
    setObserved(m_exportTask, std::move(task), &RecordingReviewModel::exportTaskChanged);
}

// Edits of an owned recording go into a folder beside it, while those of the user's own movie go
// to the given folder or the private cache.
std::filesystem::path RecordingReviewModel::renderFolder() const
{
    if (m_ownsSource)
        return m_url.parent_path() / "Edits";
    if (!m_editsFolder.empty())
        return m_editsFolder;
    return PrivateFolder::cache() / "Recordings" / "Edits";
}

// An owned recording does not wait for its description, because without a history it can be
// delivered as it is. Another source is loaded first, since its edits and container decide whether
// the file itself will do.
void RecordingReviewModel::renderedFile(VeskAsync<std::filesystem::path> done, CancellationToken request)
{
    if (m_closed) {
        done(std::nullopt, std::make_exception_ptr(CancelledError()));
        return;
    }
    if (m_ownsSource) {
        renderAfterLoad(std::move(done), std::move(request));
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    loadSource([this, alive, done = std::move(done), request](std::exception_ptr error) mutable {
        if (alive.expired())
            return;
        // The review may have been closed while the source was being read, even if the read itself
        // succeeded.
        if (!error && m_closed)
            error = std::make_exception_ptr(CancelledError());
        if (error) {
            done(std::nullopt, error);
            return;
        }
        renderAfterLoad(std::move(done), std::move(request));
    });
}

// Tries the cheapest answer first: the source, then a cached render, then the export already
// running, and only then a new one.
void RecordingReviewModel::renderAfterLoad(VeskAsync<std::filesystem::path> done, CancellationToken request)
{
    if (!m_history) {
        done(m_url, nullptr);
        return;
    }
    const VideoEditList list = m_history->current();
    // An unedited movie that the model does not own is still exported if it is not MP4, so its
    // outputs come out as MP4 files. An owned recording is handed over unchanged.
    if (list.isSourceItself() && (m_ownsSource || sourceIsMPEG4Container())) {
        done(m_url, nullptr);
        return;
    }
    for (const RenderCacheEntry& entry : m_renderCache) {
        if (!(entry.edit == list))
            continue;
        std::error_code error;
        if (std::filesystem::exists(entry.url, error)) {
            done(entry.url, nullptr);
            return;
        }
        break;
    }
    // The list needs no comparison here, because edits, undo and redo are refused during an export
    // and so the running one was made from the current list.
    if (m_exportTask) {
        // Joining: cancelling this request leaves the running export alone.
        m_exportTask->waiters.push_back(std::move(done));
        return;
    }
    startExport(list, std::move(done), std::move(request));
}

void RecordingReviewModel::startExport(
    const VideoEditList& list, VeskAsync<std::filesystem::path> done, CancellationToken request)
{
    // The folder is prepared before any state changes, so a failure here is answered directly and
    // leaves no export to undo.
    std::filesystem::path folder;
    try {
        folder = renderFolder();
        std::filesystem::create_directories(folder);
    } catch (...) {
        done(std::nullopt, std::current_exception());
        return;
    }
    // Has to come before the export begins, since seek and togglePlayback are refused while it
    // runs.
    pause();
    setExporting(true);
    setExportProgress(0);
    auto task = std::make_shared<ExportTask>();
    // The identifier names the file, so that no two exports share one, and also tells late
    // progress and results whether they still belong to the current export.
    task->id = QUuid::createUuid();
    task->output = folder / (uuidText(task->id) + ".mp4");
    task->waiters.push_back(std::move(done));
    task->request = request;
    setExportID(task->id);
    setExportTask(task);
    // The request may be cancelled from any thread; the export's own token
    // may be too.
    CancellationToken exportCancellation = task->cancellation;
    task->requestWaker = request.addWaker([exportCancellation] { exportCancellation.cancel(); });

    std::weak_ptr<bool> alive = m_alive;
    const QUuid id = task->id;
    // Called on the worker thread, so it touches the model only after posting to the main thread,
    // where both the model's life and the identifier are checked.
    auto progress = [this, alive, id](double value) {
        MainThread::post([this, alive, id, value] {
            if (!alive.expired() && m_exportID == id)
                setExportProgress(value);
        });
    };
    // The thread works on its own copies of the source path and edit list, and uses the model
    // pointer only inside blocks posted to the main thread. It can therefore be detached and
    // outlive the model.
    std::thread([this, alive, task, source = m_url, list, progress = std::move(progress)]() mutable {
        std::exception_ptr error;
        try {
            exportEditedMovie(source, list, task->output, progress, task->cancellation);
            // An export may return normally although it was cancelled; the check keeps its file
            // from being taken as a finished render.
            if (task->cancellation.isCancelled())
                throw CancelledError();
        } catch (...) {
            error = std::current_exception();
        }
        MainThread::post([this, alive, task, list, error]() mutable {
            task->request.removeWaker(task->requestWaker);
            if (alive.expired()) {
                // Nobody is left to use or remove the file.
                reviewRemoveQuietly(task->output);
                return;
            }
            // Covers a close that came after the worker's last check. The finished file is then
            // removed instead of entering a cache that close() has already emptied.
            if (!error && (m_closed || m_exportID != task->id))
                error = std::make_exception_ptr(CancelledError());
            if (error) {
                reviewRemoveQuietly(task->output);
            } else {
                m_renderCache.push_back({ list, task->output });
                notify(&RecordingReviewModel::renderCacheChanged);
                setExportProgress(1.0);
            }
            // Ends the export before the waiters run, so a waiter may edit or request another
            // render. That request finds no running task and cannot add to the list being walked
            // here.
            finishExport(task->id);
            for (auto& waiter : task->waiters) {
                if (error)
                    waiter(std::nullopt, error);
                else
                    waiter(task->output, nullptr);
            }
        });
    }).detach();
}

// An identifier that is no longer current leaves the state of a newer export untouched.
void RecordingReviewModel::finishExport(const QUuid& id)
{
    if (m_exportID != id)
        return;
    if (m_exportTask)
        setExportTask(nullptr);
    setExportID(std::nullopt);
    setExporting(false);
}

// Only signals: isExporting() stays true until the worker stops and its completion reaches
// finishExport, and the waiters get their answer then.
void RecordingReviewModel::cancelExport()
{
    if (m_exportTask)
        m_exportTask->cancellation.cancel();
}

}
