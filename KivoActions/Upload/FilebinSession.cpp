/*
 * Runs the uploads of one bin on detached threads that share a single state guarded by one mutex.
 * Scheduling starts queued rows while fewer than three tasks exist; each upload thread prepares
 * its file, sends it, retries where that may help, then removes its task and schedules again,
 * which keeps the queue moving. Every change of state ends in a publication, which stores the
 * unread snapshot and wakes all waiters on the one condition variable. The mutex is released
 * around preparing, sending and waiting, so rows must be looked up again afterwards.
 */
#include "KivoActions/Upload/FilebinSession.h"

#include "KivoCore/Jobs/OutputNamer.h"
#include "Platform/CancelledError.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace kivo {

namespace fs = std::filesystem;
using FilebinClock = std::chrono::steady_clock;

// Upload and publication threads hold this through a shared pointer, so it stays alive until the
// last of them ends. Apart from the fields set up by the constructor before any thread exists,
// access needs the mutex.
struct FilebinSession::State {
    std::mutex mutex;
    std::condition_variable changed;
    FilebinSnapshot snapshot;
    std::optional<FilebinSnapshot> unread;
    FilebinClient client;
    std::map<QUuid, QUrl> sources;
    std::map<QUuid, QUuid> workflowIDs;
    // One entry per upload thread, from its start until its own finish step. A cancelled row keeps
    // its entry, and so its place among the three, until the thread has really ended.
    std::map<QUuid, CancellationToken> tasks;
    std::vector<std::chrono::milliseconds> retryDelays;
    Prepare prepare;
    Transfer transfer;
    bool started = false;
    bool modifying = false;
    bool closed = false;
    std::optional<FilebinClock::time_point> lastPublication;
    bool progressPending = false;
    // Grows with each publication; a delayed publication compares it with the number it was given
    // to learn whether a newer one has made it needless.
    std::uint64_t progressGeneration = 0;
    std::uint64_t idlePublications = 0;
    // The snapshot of the latest idle moment. run() returns this copy because a retry may have
    // made the live snapshot active again before run() wakes.
    FilebinSnapshot idleSnapshot;

    explicit State(FilebinClient client) : client(std::move(client)) { }

    FilebinFile* row(const QUuid& id)
    {
        auto found = std::find_if(snapshot.files.begin(), snapshot.files.end(), [&](const FilebinFile& file) { return file.id == id; });
        return found == snapshot.files.end() ? nullptr : &*found;
    }
    // Both tests are needed: a cancelled row is no longer active while its thread may still be
    // running.
    bool isIdle() const { return !snapshot.isActive() && tasks.empty(); }
};

namespace {

using FilebinState = FilebinSession::State;
using FilebinLock = std::unique_lock<std::mutex>;

bool filebinIsCancellation(const std::exception& error)
{
    if (dynamic_cast<const CancelledError*>(&error))
        return true;
    auto transport = dynamic_cast<const TransportError*>(&error);
    return transport && transport->code() == TransportError::Code::cancelled;
}

std::string filebinDescription(const std::exception& error)
{
    if (auto filebin = dynamic_cast<const FilebinError*>(&error))
        return filebin->errorDescription();
    return error.what();
}

fs::path filebinPath(const QUrl& url)
{
    return fs::path(QFile::encodeName(url.toLocalFile()).toStdString());
}

void filebinRemovePreparedCopy(const QUrl& prepared, const QUrl& source)
{
    // When nothing was copied, the parent folder is the user's own, and removing it would destroy
    // their files.
    if (prepared == source)
        return;
    std::error_code ignored;
    fs::remove_all(filebinPath(prepared).parent_path(), ignored);
}

void filebinPublish(const std::shared_ptr<FilebinState>& state, FilebinLock& lock, bool progress);
void filebinSchedule(const std::shared_ptr<FilebinState>& state, FilebinLock& lock);

// The trailing publication of a burst of progress reports, 0.1 s after the last one.
void filebinPublishLater(std::shared_ptr<FilebinState> state, FilebinClock::time_point when, std::uint64_t generation)
{
    std::thread([state = std::move(state), when, generation] {
        FilebinLock lock(state->mutex);
        // Waiting on the shared condition lets this thread leave early when another publication
        // has already carried the progress.
        state->changed.wait_until(lock, when, [&] { return state->progressGeneration != generation; });
        if (state->progressGeneration != generation || !state->progressPending)
            return;
        // Cleared before publishing, since a pending flag would make filebinPublish return early
        // if it still found time to wait.
        state->progressPending = false;
        filebinPublish(state, lock, true);
    }).detach();
}

void filebinPublish(const std::shared_ptr<FilebinState>& state, FilebinLock& lock, bool progress)
{
    const FilebinClock::time_point now = FilebinClock::now();
    FilebinClock::duration wait = FilebinClock::duration::zero();
    if (state->lastPublication)
        wait = std::max(FilebinClock::duration::zero(), std::chrono::milliseconds(100) - (now - *state->lastPublication));
    // With a publication at 0 ms, a report at 30 ms starts a thread that waits 70 ms. A report at
    // 60 ms finds one pending and returns; its numbers are already in the snapshot that is copied
    // at 100 ms. Changes other than progress skip this wait.
    if (progress && wait > FilebinClock::duration::zero()) {
        if (state->progressPending)
            return;
        state->progressPending = true;
        filebinPublishLater(state, now + wait, state->progressGeneration);
        return;
    }
    state->progressPending = false;
    ++state->progressGeneration;
    state->lastPublication = now;
    state->unread = state->snapshot;
    if (state->isIdle()) {
        state->idleSnapshot = state->snapshot;
        ++state->idlePublications;
    }
    state->changed.notify_all();
}

// Ends a row that is still uploading with an error: cancelled without text for a cancellation, else failed.
void filebinEndRow(FilebinState& state, const QUuid& id, const std::exception* error)
{
    FilebinFile* file = state.row(id);
    // A row already marked cancelled by cancel() keeps that state, whatever error its thread ends
    // with.
    if (!file || file->state != FilebinFile::State::uploading)
        return;
    if (!error || filebinIsCancellation(*error)) {
        file->state = FilebinFile::State::cancelled;
        return;
    }
    file->state = FilebinFile::State::failed;
    file->error = filebinDescription(*error);
}

void filebinRecordProgress(FilebinState& state, const QUuid& id, std::int64_t sent, std::chrono::system_clock::time_point start)
{
    FilebinFile* file = state.row(id);
    if (!file || file->state != FilebinFile::State::uploading)
        return;
    // A row of 1000 bytes reported as 1200 sent is held at 1000; while the size is still 0, so is
    // the count.
    file->sent = std::clamp<std::int64_t>(sent, 0, std::max<std::int64_t>(file->size, 0));
    double seconds = std::chrono::duration<double>(std::chrono::system_clock::now() - start).count();
    // The floor of 0.1 s tames the first reports: 50,000 bytes after 0.01 s count as 500,000 per
    // second, not 5,000,000.
    file->bytesPerSecond = double(sent) / std::max(seconds, 0.1);
}

// One row's upload, on a thread of its own; the session's lock is held only between the waits.
void filebinUpload(std::shared_ptr<FilebinState> state, QUuid id, QUrl source, CancellationToken token)
{
    FilebinLock lock(state->mutex);
    std::optional<QUrl> prepared;
    // Every way out goes through here with the lock held. The task is erased before scheduling, so
    // that its place can go to the next queued row and the publication can count as idle.
    auto finish = [&](const std::exception* error, bool cancelled) {
        if (prepared)
            filebinRemovePreparedCopy(*prepared, source);
        if (cancelled || error)
            filebinEndRow(*state, id, error);
        state->tasks.erase(id);
        filebinSchedule(state, lock);
    };
    if (token.isCancelled())
        return finish(nullptr, true);
    try {
        FilebinSession::Prepare prepare = state->prepare;
        lock.unlock();
        QUrl ready = prepare ? prepare(source, token) : source;
        lock.lock();
        prepared = ready;
    } catch (const std::exception& error) {
        // An exception from prepare arrives with the lock released, and finish needs it held.
        if (!lock.owns_lock())
            lock.lock();
        return finish(&error, false);
    }
    if (token.isCancelled())
        return finish(nullptr, true);
    std::error_code sizeError;
    std::uintmax_t size = fs::file_size(filebinPath(*prepared), sizeError);
    if (sizeError) {
        std::system_error error(sizeError, QFileInfo(source.toLocalFile()).fileName().toStdString());
        return finish(&error, false);
    }
    if (FilebinFile* file = state->row(id))
        file->size = std::int64_t(size);

    // The number of delays sets the number of retries: with two delays, attempts 0 and 1 may be
    // followed by another, and attempt 2 is the last.
    for (std::size_t attempt = 0;; ++attempt) {
        if (token.isCancelled())
            return finish(nullptr, true);
        const auto start = std::chrono::system_clock::now();
        const FilebinFile* file = state->row(id);
        const std::string name = file ? file->name : std::string();
        const std::string bin = state->snapshot.binID;
        const QUuid workflowID = state->workflowIDs[id];
        // The callback takes the mutex itself, so the transfer must run with the lock released or
        // its first report would deadlock.
        ByteProgress progress = [state, id, start](std::int64_t sent) {
            FilebinLock reportLock(state->mutex);
            filebinRecordProgress(*state, id, sent, start);
            filebinPublish(state, reportLock, true);
        };
        // Copies are taken under the lock so that the transfer reads no shared field while it is
        // released.
        FilebinSession::Transfer transfer = state->transfer;
        FilebinClient client = state->client;
        lock.unlock();
        try {
            FilebinReceipt receipt = transfer
                ? transfer(*prepared, bin, name, workflowID, id.toString(QUuid::WithoutBraces).toUpper().toStdString(), progress, token)
                : client.upload(filebinPath(*prepared), bin, name, progress, token);
            lock.lock();
            // A cancellation wins even over an upload that has just succeeded.
            if (token.isCancelled())
                return finish(nullptr, true);
            FilebinFile* done = state->row(id);
            if (done && done->state == FilebinFile::State::uploading) {
                done->state = FilebinFile::State::done;
                done->sent = done->size;
                done->link = FilebinClient::fileURL(bin, name, client.base);
                // The bin shows the earliest expiry of its receipts: after 14:00 and then 13:00 it
                // holds 13:00, and a later 15:00 changes nothing.
                if (auto expiry = receipt.bin.expiresAt())
                    state->snapshot.expiresAt = state->snapshot.expiresAt ? std::min(*state->snapshot.expiresAt, *expiry) : *expiry;
            }
            return finish(nullptr, false);
        } catch (const std::exception& error) {
            if (!lock.owns_lock())
                lock.lock();
            if (token.isCancelled())
                return finish(nullptr, true);
            if (!FilebinSession::isRetryable(error) || attempt >= state->retryDelays.size())
                return finish(&error, false);
            if (FilebinFile* waiting = state->row(id)) {
                waiting->sent = 0;
                waiting->bytesPerSecond = 0;
            }
            std::chrono::milliseconds delay = state->retryDelays[attempt];
            lock.unlock();
            // Waiting on the token rather than sleeping lets a cancellation end the delay early.
            bool cancelled = token.waitFor(delay);
            lock.lock();
            if (cancelled)
                return finish(nullptr, true);
        }
    }
}

void filebinSchedule(const std::shared_ptr<FilebinState>& state, FilebinLock& lock)
{
    if (state->started && !state->closed && !state->snapshot.locked && !state->snapshot.deleted) {
        for (FilebinFile& file : state->snapshot.files) {
            // With five queued rows the first three start; the fourth starts when one of their
            // threads erases its task and calls this function again.
            if (state->tasks.size() >= 3 || file.state != FilebinFile::State::queued)
                continue;
            file.state = FilebinFile::State::uploading;
            CancellationToken token;
            state->tasks.emplace(file.id, token);
            // The new thread first asks for the mutex, so it does nothing until the caller
            // releases the lock.
            std::thread(filebinUpload, state, file.id, state->sources[file.id], token).detach();
        }
    }
    // Publishes even when nothing was started, because finish relies on it to show the row's end
    // and to wake run() and close().
    filebinPublish(state, lock, false);
}

}

bool FilebinSession::isRetryable(const std::exception& error)
{
    if (auto filebin = dynamic_cast<const FilebinError*>(&error)) {
        if (filebin->kind() != FilebinError::Case::http)
            return false;
        int status = filebin->status();
        // 429 and 503 are tried again; 404 and 507 are not.
        return status == 429 || (status >= 500 && status <= 599 && status != 507);
    }
    if (auto transport = dynamic_cast<const TransportError*>(&error))
        return transport->code() != TransportError::Code::cancelled;
    return false;
}

FilebinSession::FilebinSession(const std::vector<QUrl>& sources, FilebinClient client, std::vector<std::chrono::milliseconds> retryDelays,
    Prepare prepare, Transfer transfer)
    : m_state(std::make_shared<State>(std::move(client)))
{
    State& state = *m_state;
    state.retryDelays = std::move(retryDelays);
    state.prepare = std::move(prepare);
    state.transfer = std::move(transfer);
    state.snapshot.binID = FilebinClient::makeBinID();
    state.snapshot.link = FilebinClient::binURL(state.snapshot.binID, state.client.base);
    const QUuid workflowID = QUuid::createUuid();
    std::set<std::string> names;
    for (const QUrl& source : sources) {
        // Composed and decomposed forms of an accented name become the same text, so they are
        // recognised as duplicates.
        QString composed = QFileInfo(source.toLocalFile()).fileName().normalized(QString::NormalizationForm_C);
        // The names are placed in a pretended root folder, and the callback answers from the names
        // given so far instead of the disk.
        QUrl candidate = QUrl::fromLocalFile("/" + composed);
        QUrl unique = OutputNamer::destination(candidate, { .folder = QUrl::fromLocalFile("/") },
            [&](const QUrl& url) { return names.count(QFileInfo(url.toLocalFile()).fileName().toStdString()) > 0; });
        FilebinFile file;
        file.id = QUuid::createUuid();
        file.name = QFileInfo(unique.toLocalFile()).fileName().toStdString();
        names.insert(file.name);
        state.sources[file.id] = source;
        // All rows of the first run share one workflow id; retry() gives its row a new one.
        state.workflowIDs[file.id] = workflowID;
        state.snapshot.files.push_back(std::move(file));
    }
    state.unread = state.snapshot;
}

FilebinSession::~FilebinSession()
{
    close();
}

FilebinSnapshot FilebinSession::snapshot() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->snapshot;
}

std::optional<FilebinSnapshot> FilebinSession::takeUpdate()
{
    std::lock_guard lock(m_state->mutex);
    return std::exchange(m_state->unread, std::nullopt);
}

std::optional<FilebinSnapshot> FilebinSession::waitForUpdate(std::chrono::milliseconds patience)
{
    FilebinLock lock(m_state->mutex);
    m_state->changed.wait_for(lock, patience, [&] { return m_state->unread.has_value(); });
    return std::exchange(m_state->unread, std::nullopt);
}

FilebinSnapshot FilebinSession::run()
{
    FilebinLock lock(m_state->mutex);
    m_state->started = true;
    // Counted before scheduling, so the wait below ends only with an idle moment that comes after
    // this call.
    const std::uint64_t before = m_state->idlePublications;
    filebinSchedule(m_state, lock);
    if (!m_state->snapshot.isActive())
        return m_state->snapshot;
    m_state->changed.wait(lock, [&] { return m_state->idlePublications != before; });
    return m_state->idleSnapshot;
}

void FilebinSession::cancel(const QUuid& id)
{
    FilebinLock lock(m_state->mutex);
    FilebinFile* file = m_state->row(id);
    if (!file || (file->state != FilebinFile::State::queued && file->state != FilebinFile::State::uploading))
        return;
    file->state = FilebinFile::State::cancelled;
    if (auto task = m_state->tasks.find(id); task != m_state->tasks.end())
        task->second.cancel();
    filebinPublish(m_state, lock, false);
    filebinSchedule(m_state, lock);
}

void FilebinSession::cancelAll()
{
    FilebinLock lock(m_state->mutex);
    for (FilebinFile& file : m_state->snapshot.files) {
        if (file.state == FilebinFile::State::queued || file.state == FilebinFile::State::uploading)
            file.state = FilebinFile::State::cancelled;
    }
    for (auto& [id, token] : m_state->tasks)
        token.cancel();
    filebinPublish(m_state, lock, false);
}

void FilebinSession::close()
{
    {
        // Set before cancelAll(), so an upload ending in between cannot start another queued row.
        // The block releases the mutex, which cancelAll() locks again.
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
    }
    cancelAll();
    FilebinLock lock(m_state->mutex);
    std::vector<QUuid> running;
    for (const auto& [id, token] : m_state->tasks)
        running.push_back(id);
    m_state->changed.wait(lock, [&] {
        return std::none_of(running.begin(), running.end(), [&](const QUuid& id) { return m_state->tasks.count(id) > 0; });
    });
}

void FilebinSession::retry(const QUuid& id)
{
    FilebinLock lock(m_state->mutex);
    State& state = *m_state;
    FilebinFile* file = state.row(id);
    // A cancelled row whose thread is still ending cannot be retried yet: that thread would
    // otherwise change the state of the new attempt.
    if (state.closed || state.snapshot.locked || state.snapshot.deleted || state.modifying || !file || state.tasks.count(id) > 0)
        return;
    if (file->state != FilebinFile::State::failed && file->state != FilebinFile::State::cancelled)
        return;
    file->state = FilebinFile::State::queued;
    state.workflowIDs[id] = QUuid::createUuid();
    file->sent = 0;
    file->error.reset();
    filebinSchedule(m_state, lock);
}

namespace {

void filebinChangeBin(const std::shared_ptr<FilebinState>& state, bool deleting)
{
    FilebinLock lock(state->mutex);
    // A locked bin may still be deleted, but not locked again.
    const bool refused = state->snapshot.isActive() || !state->tasks.empty() || state->snapshot.deleted || state->modifying
        || (!deleting && state->snapshot.locked);
    if (refused)
        throw FilebinError::http(405);
    // Keeps retry() and a second bin change out while the lock is released for the request; a
    // failure clears it and leaves the bin's flags as they were.
    state->modifying = true;
    const std::string bin = state->snapshot.binID;
    FilebinClient client = state->client;
    lock.unlock();
    try {
        if (deleting)
            client.remove(bin);
        else
            client.lock(bin);
    } catch (...) {
        lock.lock();
        state->modifying = false;
        throw;
    }
    lock.lock();
    (deleting ? state->snapshot.deleted : state->snapshot.locked) = true;
    filebinPublish(state, lock, false);
    state->modifying = false;
}

}

void FilebinSession::lock()
{
    filebinChangeBin(m_state, false);
}

void FilebinSession::remove()
{
    filebinChangeBin(m_state, true);
}

}
