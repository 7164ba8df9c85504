#pragma once

#include "KivoVeskApp/Recent/VeskRecentEntry.h"
#include "KivoVeskApp/Recent/VeskRecentRecord.h"

#include "KivoVesk/VeskDocument.h"
#include "Platform/Clock.h"
#include "Platform/Generation.h"

#include <QtCore/QUuid>
#include <QtGui/QImage>

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

class Defaults;
class Pasteboard;
class SerialExecutor;
class VeskRecentClipboardWatcher;
class VeskRecentDisk;

// The short list of recent images the menu-bar item offers again: finished
// captures and images copied in other applications. Owns the list (newest first,
// at most five), hands every change to the disk store through an ordered chain
// of jobs on one serial worker, and gives stored documents back to the editor.
//
// Main thread only. Results of jobs queued before a clear are dropped by
// generation; a write's result only lands when no later write of the same
// entry was queued (the revision token).
class VeskRecentStore {
public:
    static constexpr const char* enabledKey = "vesk.recent.enabled";
    static constexpr std::size_t maximumEntries = 5;
    static constexpr std::int64_t maximumCopiedBytes = 200'000'000;
    static constexpr std::int64_t maximumCopiedPixels = 100'000'000;

    using SourceApp = std::function<std::optional<std::string>()>;

    // No root: the folder "Recent" under the app's private state folder.
    // No pasteboard: nothing to watch until one is set.
    VeskRecentStore(std::optional<std::filesystem::path> root, Defaults& defaults, Pasteboard* pasteboard,
        SourceApp sourceApp, Clock& clock = Clock::system());
    ~VeskRecentStore();
    VeskRecentStore(const VeskRecentStore&) = delete;
    VeskRecentStore& operator=(const VeskRecentStore&) = delete;

    // The process-wide store over the desktop clipboard and the standard defaults.
    static VeskRecentStore& shared();
    static std::filesystem::path defaultRoot();

    const std::vector<VeskRecentEntry>& entries() const { return m_entries; }
    bool enabled() const { return m_enabled; }
    bool running() const { return m_running; }
    void setRunning(bool running) { m_running = running; }

    void setEnabled(bool enabled);
    void loadIfNeeded();
    void startWatcher();
    void stopWatcher();
    bool isWatching() const { return m_watcher != nullptr; }

    void insert(const VeskRecentRecord& record);
    void enqueueWrite(const VeskRecentRecord& record, std::optional<VeskDocument> document,
        std::optional<QImage> thumbnail);
    void update(const QUuid& id, const VeskDocument& document);
    void clear();

    // `done` gets the document, or the failure (VeskRecentError missingEntry or
    // corruptEntry, or another error passed through).
    void loadDocument(const QUuid& id, std::function<void(std::optional<VeskDocument>, std::exception_ptr)> done);
    // `done` (optional) gets the id of the entry that now stands for the image.
    void addCopiedImage(const QImage& image, const std::optional<std::string>& sourceApp,
        std::function<void(std::optional<QUuid>)> done = {});
    // Runs `done` once every job queued before it, and while it waits, has finished.
    void waitForWrites(std::function<void()> done);

    // A 50 x 50 point thumbnail from PNG bytes, for an id that is listed.
    void applyThumbnail(const std::string& png, const QUuid& id);

    // State, for tests and the menu.
    const std::vector<VeskRecentRecord>& records() const { return m_records; }
    const std::map<QUuid, QImage>& thumbnails() const { return m_thumbnails; }
    const std::map<QUuid, QUuid>& revisions() const { return m_revisions; }
    std::int64_t queueVersion() const { return m_queueVersion; }
    std::int64_t completedVersion() const { return m_completedVersion; }
    Generation::Ticket generation() const { return m_generation.current(); }
    VeskRecentClipboardWatcher* watcher() const { return m_watcher.get(); }
    // The worker the disk store runs on; tests wait on it.
    SerialExecutor& diskExecutor() { return *m_executor; }

private:
    void publish();
    void normalize();
    void complete(std::int64_t version);
    bool lists(const QUuid& id) const;
    void removeRecord(const QUuid& id);

    std::vector<VeskRecentEntry> m_entries;
    bool m_enabled = true;
    Defaults& m_defaults;
    Pasteboard* m_pasteboard;
    SourceApp m_sourceApp;
    Clock& m_clock;
    std::unique_ptr<VeskRecentClipboardWatcher> m_watcher;
    bool m_running = false;
    bool m_loaded = false;
    Generation m_generation;
    std::vector<VeskRecentRecord> m_records;
    std::map<QUuid, QImage> m_thumbnails;
    std::map<QUuid, QUuid> m_revisions;
    std::int64_t m_queueVersion = 0;
    std::int64_t m_completedVersion = 0;
    std::vector<std::function<void()>> m_waiters;
    std::shared_ptr<VeskRecentDisk> m_backend;
    std::unique_ptr<SerialExecutor> m_executor;
    std::shared_ptr<bool> m_alive;
};

}
