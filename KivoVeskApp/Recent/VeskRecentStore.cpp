/*
 * Keeps the list of recent captures and copied images in memory on the main thread and mirrors it
 * to disk through a serial executor. A load, write or clear takes the next queue version, does its
 * file work on the executor and posts back to the main thread, where complete() releases the
 * waiters once the newest version is done. Results arrive late, so before they change the list
 * they are checked against the lifetime token, the generation that clear() advances and, for a
 * single entry, the revision set by its latest write.
 */
#include "KivoVeskApp/Recent/VeskRecentStore.h"

#include "KivoVeskApp/Recent/VeskRecentClipboardWatcher.h"
#include "KivoVeskApp/Recent/VeskRecentDisk.h"
#include "KivoVeskApp/Recent/VeskRecentError.h"
#include "KivoVeskApp/Recent/VeskRecentThumbnail.h"

#include "KivoVesk/Capture/CaptureMode.h"
#include "Platform/Defaults.h"
#include "Platform/Log.h"
#include "Platform/MainThread.h"
#include "Platform/X11ActiveApplication.h"
#include "Platform/PrivateFolder.h"
#include "Platform/QtPasteboard.h"
#include "Platform/SerialExecutor.h"

#include <algorithm>

namespace kivo {

namespace {

constexpr double thumbnailPoints = 50;

// Sets the ratio so that the image is 50 points wide whatever its pixel width: 100 pixels give a
// ratio of 2, 50 give 1. An image without width is left alone, as its ratio would be 0.
QImage asThumbnail(QImage image)
{
    if (image.width() > 0)
        image.setDevicePixelRatio(double(image.width()) / thumbnailPoints);
    return image;
}

}

// Queues no work: the index is read by the first call that goes through loadIfNeeded(), and the
// clipboard is not watched yet. A setting that was never stored counts as enabled.
VeskRecentStore::VeskRecentStore(std::optional<std::filesystem::path> root, Defaults& defaults, Pasteboard* pasteboard,
    SourceApp sourceApp, Clock& clock)
    : m_defaults(defaults)
    , m_pasteboard(pasteboard)
    , m_sourceApp(std::move(sourceApp))
    , m_clock(clock)
    , m_backend(std::make_shared<VeskRecentDisk>(root ? *root : defaultRoot()))
    , m_executor(std::make_unique<SerialExecutor>("VeskRecentDisk"))
    , m_alive(std::make_shared<bool>(true))
{
    m_enabled = defaults.boolValue(enabledKey).value_or(true);
}

VeskRecentStore::~VeskRecentStore()
{
    stopWatcher();
    // Completions hold only a weak reference to this token, so one that runs on the main thread
    // after this point sees it expired and returns before it touches a member. Jobs hold their own
    // reference to the disk object.
    m_alive.reset();
    m_executor.reset();
}

std::filesystem::path VeskRecentStore::defaultRoot()
{
    // Recent items are state of this machine's session, not documents or cache:
    // they live under the XDG state home, in a folder only this user can open.
    try {
        return PrivateFolder::state() / "Recent";
    } catch (const std::exception& failure) {
        // The empty path goes on to VeskRecentDisk, which then fails its operations, so the store
        // still exists but keeps nothing on disk.
        Logger("dev.kivo.KivoVesk", "Recent").error(std::string("no private state folder: ") + failure.what());
        return {};
    }
}

VeskRecentStore& VeskRecentStore::shared()
{
    // Neither object is deleted, so the store's destructor does not run at process exit.
    static QtPasteboard* clipboard = new QtPasteboard;
    // The selection's owner cannot be named on X11; the application in front
    // when the copy is noticed is the one the user copied from.
    static VeskRecentStore* store = new VeskRecentStore(std::nullopt, Defaults::standard(), clipboard,
        x11ActiveApplicationName);
    return *store;
}

// Switching off stops the watcher and makes update() and addCopiedImage() return early, but
// entries already listed stay in memory and on disk. Switching on restarts the watcher only while
// m_running is set.
void VeskRecentStore::setEnabled(bool enabled)
{
    MainThread::assertCurrent();
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    m_defaults.setBool(enabledKey, enabled);
    if (!enabled) {
        stopWatcher();
        return;
    }
    loadIfNeeded();
    if (m_running)
        startWatcher();
}

bool VeskRecentStore::lists(const QUuid& id) const
{
    return std::any_of(m_records.begin(), m_records.end(), [&](const auto& record) { return record.id == id; });
}

// Leaves the entry's thumbnail and revision in place; callers that drop an entry for good erase
// them or rely on normalize().
void VeskRecentStore::removeRecord(const QUuid& id)
{
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(), [&](const auto& record) { return record.id == id; }),
        m_records.end());
}

// Each queued version must end here, even when its result is discarded, or the waiters would never
// run. With versions 3 and 4 queued, completing 3 releases nobody and completing 4 releases them
// all.
void VeskRecentStore::complete(std::int64_t version)
{
    m_completedVersion = version;
    if (m_completedVersion != m_queueVersion || m_waiters.empty())
        return;
    // The list is moved out first because a waiter may call waitForWrites() again, which would
    // otherwise change the vector during the loop.
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (auto& waiter : waiters)
        waiter();
}

// Runs the callback at once, inside this call, when nothing is pending; otherwise it runs later
// from complete(). The first call also queues the load, so a callback sees the stored entries.
void VeskRecentStore::waitForWrites(std::function<void()> done)
{
    MainThread::assertCurrent();
    loadIfNeeded();
    if (m_completedVersion == m_queueVersion) {
        done();
        return;
    }
    m_waiters.push_back(std::move(done));
}

void VeskRecentStore::loadIfNeeded()
{
    MainThread::assertCurrent();
    if (m_loaded)
        return;
    // Set before the job is queued, so that further calls while the load is under way do not queue
    // a second one.
    m_loaded = true;
    const std::int64_t version = ++m_queueVersion;
    const auto ticket = m_generation.current();
    std::weak_ptr<bool> alive = m_alive;
    auto backend = m_backend;
    m_executor->post([this, alive, backend, version, ticket] {
        auto loaded = std::make_shared<VeskRecentDisk::LoadResult>(backend->load());
        MainThread::post([this, alive, loaded, version, ticket] {
            if (alive.expired())
                return;
            // After a clear() the loaded entries are outdated and must not be listed again, but
            // the version still has to be completed.
            if (!m_generation.isCurrent(ticket))
                return complete(version);
            // Entries added while the load ran are newer than the index that was read, so a listed
            // id keeps its in-memory record.
            for (const auto& record : loaded->records) {
                if (!lists(record.id))
                    m_records.push_back(record);
            }
            normalize();
            for (const auto& [id, png] : loaded->thumbnails) {
                // An id with a revision has been written since the load was queued, and that write
                // supplies its own thumbnail.
                if (!m_revisions.count(id))
                    applyThumbnail(png, id);
            }
            publish();
            complete(version);
        });
    });
}

// Call it after changes to m_records or m_thumbnails: m_entries is a copy that is rebuilt here and
// does not follow them by itself.
void VeskRecentStore::publish()
{
    m_entries.clear();
    m_entries.reserve(m_records.size());
    for (const auto& record : m_records) {
        VeskRecentEntry entry;
        entry.id = record.id;
        entry.date = record.date;
        if (record.mode)
            entry.mode = CaptureModes::fromRawValue(*record.mode);
        entry.title = record.title;
        entry.sourceApp = record.sourceApp;
        entry.pixelWidth = record.pixelWidth;
        entry.pixelHeight = record.pixelHeight;
        if (auto it = m_thumbnails.find(record.id); it != m_thumbnails.end())
            entry.thumbnail = it->second;
        m_entries.push_back(std::move(entry));
    }
}

// Sorts before cutting, so the oldest records are the ones that go. Erasing the revision of a
// dropped record also makes its pending write stale, so a late completion cannot bring the record
// back.
void VeskRecentStore::normalize()
{
    sortNewestFirst(m_records);
    if (m_records.size() > maximumEntries)
        m_records.resize(maximumEntries);
    for (auto it = m_thumbnails.begin(); it != m_thumbnails.end();)
        it = lists(it->first) ? std::next(it) : m_thumbnails.erase(it);
    for (auto it = m_revisions.begin(); it != m_revisions.end();)
        it = lists(it->first) ? std::next(it) : m_revisions.erase(it);
}

void VeskRecentStore::insert(const VeskRecentRecord& record)
{
    MainThread::assertCurrent();
    removeRecord(record.id);
    // Placed in front, the record stays ahead of others with the same date, since the sort in
    // normalize() is stable.
    m_records.insert(m_records.begin(), record);
    normalize();
    publish();
}

// Ignores ids that have left the list. A PNG that cannot be decoded leaves the earlier thumbnail
// in place.
void VeskRecentStore::applyThumbnail(const std::string& png, const QUuid& id)
{
    if (!lists(id))
        return;
    QImage image = QImage::fromData(QByteArrayView(png.data(), qsizetype(png.size())), "PNG");
    if (image.isNull())
        return;
    m_thumbnails[id] = asThumbnail(image);
}

void VeskRecentStore::enqueueWrite(const VeskRecentRecord& record, std::optional<VeskDocument> document,
    std::optional<QImage> thumbnail)
{
    MainThread::assertCurrent();
    // A fresh revision for each write lets its completion tell whether it is still the latest one.
    // When an entry is written twice in a row, the first completion finds the second revision and
    // changes nothing but the completed version.
    const QUuid revision = QUuid::createUuid();
    m_revisions[record.id] = revision;
    const std::int64_t version = ++m_queueVersion;
    const auto ticket = m_generation.current();
    std::weak_ptr<bool> alive = m_alive;
    auto backend = m_backend;
    m_executor->post([this, alive, backend, record, document = std::move(document), thumbnail = std::move(thumbnail),
                         revision, version, ticket] {
        std::optional<std::string> png;
        try {
            png = backend->add(record, document, thumbnail);
        } catch (const std::exception&) {
            png.reset();
        }
        // Asked after the attempt, on the executor, because a failed write has two outcomes: an
        // entry that was already stored stays listed, a new one has nothing behind it and is
        // removed.
        const bool diskHolds = backend->holdsRecord(record.id);
        MainThread::post([this, alive, record, png = std::move(png), diskHolds, revision, version, ticket] {
            if (alive.expired())
                return;
            auto current = m_revisions.find(record.id);
            const bool stale = !m_generation.isCurrent(ticket) || current == m_revisions.end()
                || current->second != revision || !lists(record.id);
            if (stale)
                return complete(version);
            if (png) {
                // Copies the written record into the list only now, which is how the new pixel
                // size from update() becomes visible.
                for (auto& listed : m_records) {
                    if (listed.id == record.id) {
                        listed = record;
                        break;
                    }
                }
                applyThumbnail(*png, record.id);
            } else if (!diskHolds) {
                // The entry never reached the disk: it leaves the list.
                removeRecord(record.id);
                m_thumbnails.erase(record.id);
            }
            publish();
            complete(version);
        });
    });
}

// Applies to captures only; copied images, unknown ids and documents without a pixel size are
// ignored. The date is kept, so the entry does not move in the list.
void VeskRecentStore::update(const QUuid& id, const VeskDocument& document)
{
    MainThread::assertCurrent();
    if (!m_enabled)
        return;
    auto it = std::find_if(m_records.begin(), m_records.end(),
        [&](const auto& record) { return record.id == id && record.mode.has_value(); });
    if (it == m_records.end())
        return;
    auto size = VeskRecentThumbnail::documentPixelSize(document);
    if (!size)
        return;
    VeskRecentRecord copy = *it;
    copy.pixelWidth = size->width;
    copy.pixelHeight = size->height;
    enqueueWrite(copy, document, std::nullopt);
}

void VeskRecentStore::clear()
{
    MainThread::assertCurrent();
    // Must come before the generation is invalidated: a first load then carries the old ticket and
    // its result is discarded. In the reverse order the cleared entries could be listed again.
    loadIfNeeded();
    m_generation.invalidate();
    m_records.clear();
    m_thumbnails.clear();
    m_revisions.clear();
    publish();
    const std::int64_t version = ++m_queueVersion;
    std::weak_ptr<bool> alive = m_alive;
    auto backend = m_backend;
    m_executor->post([this, alive, backend, version] {
        backend->clear();
        MainThread::post([this, alive, version] {
            if (!alive.expired())
                complete(version);
        });
    });
}

// Waits for pending writes, so the files match the latest edit, and looks the entry up only
// afterwards, as it may have gone meanwhile. The callback runs on the main thread with either a
// document or an exception, and is not called once the store is destroyed.
void VeskRecentStore::loadDocument(const QUuid& id,
    std::function<void(std::optional<VeskDocument>, std::exception_ptr)> done)
{
    std::weak_ptr<bool> alive = m_alive;
    waitForWrites([this, alive, id, done = std::move(done)]() mutable {
        if (alive.expired())
            return;
        auto it = std::find_if(m_records.begin(), m_records.end(), [&](const auto& record) { return record.id == id; });
        if (it == m_records.end())
            return done(std::nullopt, std::make_exception_ptr(VeskRecentError(VeskRecentError::Case::missingEntry)));
        const VeskRecentRecord record = *it;
        const auto ticket = m_generation.current();
        // Remembers which write the read belongs to. Empty means that the entry came from the
        // index and has not been written since.
        std::optional<QUuid> revision;
        if (auto found = m_revisions.find(id); found != m_revisions.end())
            revision = found->second;
        auto backend = m_backend;
        m_executor->post([this, alive, backend, record, ticket, revision, done = std::move(done)]() mutable {
            std::optional<VeskDocument> document;
            std::exception_ptr failure;
            try {
                document = backend->loadDocument(record);
            } catch (...) {
                failure = std::current_exception();
            }
            MainThread::post([this, alive, record, ticket, revision, document = std::move(document), failure,
                                 done = std::move(done)]() mutable {
                if (alive.expired())
                    return;
                if (failure) {
                    bool corrupt = false;
                    try {
                        std::rethrow_exception(failure);
                    } catch (const VeskRecentError& error) {
                        corrupt = error.errorCase() == VeskRecentError::Case::corruptEntry;
                    } catch (...) {
                    }
                    std::optional<QUuid> current;
                    if (auto found = m_revisions.find(record.id); found != m_revisions.end())
                        current = found->second;
                    // The read takes no queue version, so a write or a clear() may have been
                    // queued during it. The entry is dropped only if neither happened; the caller
                    // gets the error in both cases.
                    if (corrupt && m_generation.isCurrent(ticket) && current == revision) {
                        removeRecord(record.id);
                        m_thumbnails.erase(record.id);
                        m_revisions.erase(record.id);
                        publish();
                    }
                    return done(std::nullopt, failure);
                }
                done(std::move(document), nullptr);
            });
        });
    });
}

// Works in stages: wait for writes, hash the pixels on the executor, wait again, look for a stored
// match, then change the list on the main thread. The wait is repeated because other writes may
// have been queued during hashing. The callback receives the entry's id, or nothing if the image
// was not added.
void VeskRecentStore::addCopiedImage(const QImage& image, const std::optional<std::string>& sourceApp,
    std::function<void(std::optional<QUuid>)> done)
{
    MainThread::assertCurrent();
    // Shared, so that the nested lambdas, which are copied, all refer to the same callback; an
    // empty callback is accepted.
    auto finish = std::make_shared<std::function<void(std::optional<QUuid>)>>(
        [done = std::move(done)](std::optional<QUuid> id) {
            if (done)
                done(id);
        });
    if (!m_enabled)
        return (*finish)(std::nullopt);
    loadIfNeeded();
    const auto ticket = m_generation.current();
    std::weak_ptr<bool> alive = m_alive;
    // The token is tested first, because the other two conditions read members of the store.
    auto stillValid = [this, alive, ticket] { return !alive.expired() && m_enabled && m_generation.isCurrent(ticket); };
    auto backend = m_backend;

    waitForWrites([=, this] {
        if (!stillValid())
            return (*finish)(std::nullopt);
        m_executor->post([=, this] {
            auto hash = VeskRecentThumbnail::contentHash(image);
            MainThread::post([=, this] {
                if (alive.expired())
                    return;
                if (!hash || !stillValid())
                    return (*finish)(std::nullopt);
                waitForWrites([=, this] {
                    if (!stillValid())
                        return (*finish)(std::nullopt);
                    // A snapshot from before the lookup, compared afterwards to notice entries
                    // that were rewritten while the executor was searching.
                    const auto kept = m_revisions;
                    const std::int64_t width = image.width();
                    const std::int64_t height = image.height();
                    m_executor->post([=, this] {
                        auto matched = backend->matchingEntry(*hash, width, height);
                        MainThread::post([=, this] {
                            if (alive.expired())
                                return;
                            if (!stillValid())
                                return (*finish)(std::nullopt);
                            std::optional<VeskRecentRecord> record;
                            if (matched) {
                                auto keptRevision = kept.find(*matched);
                                auto currentRevision = m_revisions.find(*matched);
                                // True when the matched entry has no revision in either map, or
                                // the same one in both. If a revision appeared, vanished or
                                // changed, the pixels on disk may no longer be those that matched,
                                // so the image becomes a new entry.
                                const bool sameRevision = (keptRevision == kept.end()) == (currentRevision == m_revisions.end())
                                    && (keptRevision == kept.end() || keptRevision->second == currentRevision->second);
                                for (const auto& listed : m_records) {
                                    if (listed.id == *matched && sameRevision) {
                                        record = listed;
                                        break;
                                    }
                                }
                            }
                            const bool isNew = !record;
                            if (isNew) {
                                record = VeskRecentRecord {};
                                record->id = QUuid::createUuid();
                                record->pixelWidth = width;
                                record->pixelHeight = height;
                                record->contentHash = hash;
                            }
                            // A repeated copy thus moves its existing entry to the top instead of
                            // adding a second one. A matching capture keeps its own source
                            // application; a copied image takes the latest.
                            record->date = VeskRecentRecord::dateFrom(m_clock.wallNow());
                            if (!record->mode)
                                record->sourceApp = sourceApp;
                            std::optional<VeskDocument> document;
                            std::optional<QImage> thumbnail;
                            // Only a new entry needs a document and a thumbnail; for a match both
                            // stay empty and the record alone is written. If rendering fails,
                            // nothing has been listed yet and there is nothing to undo.
                            if (isNew) {
                                document = VeskDocument(image, 1.0);
                                try {
                                    thumbnail = VeskRecentThumbnail::renderThumbnail(*document);
                                } catch (const std::exception&) {
                                    return (*finish)(std::nullopt);
                                }
                                // Stored before insert(), whose publish() then shows the entry
                                // with its picture at once, without waiting for the disk.
                                m_thumbnails[record->id] = asThumbnail(*thumbnail);
                            }
                            insert(*record);
                            // Follows insert(), because normalize() erases revisions of unlisted
                            // ids. The callback after it reports the entry as listed and its write
                            // as queued, not as finished.
                            enqueueWrite(*record, document, thumbnail);
                            (*finish)(record->id);
                        });
                    });
                });
            });
        });
    });
}

// Does nothing without a pasteboard or when a watcher already exists, so repeated calls are
// harmless.
void VeskRecentStore::startWatcher()
{
    MainThread::assertCurrent();
    if (m_watcher || !m_pasteboard)
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_watcher = std::make_unique<VeskRecentClipboardWatcher>(*m_pasteboard, m_sourceApp, nullptr,
        [this, alive](const QImage& image, const std::optional<std::string>& source, std::function<void()> done) {
            // The watcher's callback is called on this path too, so that it is not left waiting
            // for an image that nobody handles.
            if (alive.expired())
                return done();
            addCopiedImage(image, source, [done = std::move(done)](std::optional<QUuid>) { done(); });
        },
        maximumCopiedBytes, maximumCopiedPixels, m_clock);
    m_watcher->start();
}

void VeskRecentStore::stopWatcher()
{
    if (!m_watcher)
        return;
    m_watcher->stop();
    // Emptying the pointer lets startWatcher() create a new watcher later.
    m_watcher.reset();
}

}
