#pragma once

#include "KivoCore/ChangeObservers.h"
#include "KivoCore/Destinations/DestinationRecord.h"
#include "KivoCore/KivoPreferences.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kivo {

struct VersionedRecords;

// The saved destination folders of copy to and move to, under
// "kivo.r3.destinations". Every operation runs alone: one store per
// preferences file in a process (shared() is the only way to one), and each
// read-change-write holds the preferences for update, which keeps writers in
// other threads and processes out until it is done. It reads the stored list
// afresh and writes it at most once, as its last step; records it cannot read
// stay stored. Another process's change reaches the observers too.
class DestinationStore {
    struct Passkey {};

public:
    static std::shared_ptr<DestinationStore> shared(const KivoPreferences& preferences);
    DestinationStore(Passkey, KivoPreferences preferences, std::shared_ptr<const DestinationBookmarkAccess> bookmarks, ScopeAccess access);
    ~DestinationStore();
    DestinationStore(const DestinationStore&) = delete;
    DestinationStore& operator=(const DestinationStore&) = delete;

    // In destination order (favourites by their order, then most recently
    // used, then by id), with why each cannot be used now: no bookmark, the
    // last failed lease, or a folder that is no longer there. Empty on any failure.
    std::vector<DestinationRecord> records();
    // Throws DestinationError (notFound, reconnectRequired) or RecipeError.
    DestinationLease resolve(const QUuid& id);
    // The id of the destination that holds the folder now (an existing one
    // when the same folder is saved already, under any path).
    QUuid saveAuthorizedFolder(const QUrl& folder);
    void reconnect(const QUuid& id, const QUrl& folder);
    void setFavorite(const QUuid& id, bool value);
    void markSuccessfulUse(const QUuid& id);
    void remove(const QUuid& id);

    // For the settings backup.
    std::vector<BackupDestination> backupPaths();
    // Every destination comes back without a bookmark ("Re-allow access"),
    // unless `keepAccess`: then each absolute path becomes its bookmark again,
    // since here a bookmark is the folder's path (undo of a restore).
    void restorePaths(const std::vector<BackupDestination>& destinations, bool keepAccess = false);
    // Puts the stored bytes and the unavailable marks of now back when run;
    // `storedBytes` receives those bytes (none: the key was absent).
    std::function<void()> backupCheckpoint(std::optional<KivoPreferences::Data>* storedBytes = nullptr);
    // Stores exactly these bytes (none removes the key) and announces the change.
    void putBackStoredBytes(const std::optional<KivoPreferences::Data>& bytes);

    // Called after every change of the stored list ("KivoDestinationStoreDidChange").
    std::uint64_t observeChanges(std::function<void()> observer);
    void removeObserver(std::uint64_t id);

private:
    // One operation's turn: the store's lock and the preferences held for
    // update. The change is announced when the outermost turn ends, after the
    // preferences are let go, so that an observer may write any preferences.
    class Turn {
    public:
        explicit Turn(DestinationStore& store);
        ~Turn();

    private:
        DestinationStore& m_store;
        std::lock_guard<std::recursive_mutex> m_lock;
        std::shared_ptr<void> m_held;
    };
    struct Found {
        std::size_t position;
        DestinationRecord record;
    };
    VersionedRecords load() const;
    void save(VersionedRecords& stored);
    std::optional<Found> find(const VersionedRecords& stored, const QUuid& id) const;
    std::vector<Found> decoded(const VersionedRecords& stored) const;
    std::optional<QUuid> savedCopyOf(const VersionedRecords& stored, const QUrl& folder) const;
    void checkFolder(const QUrl& folder) const;
    std::optional<std::string> whyUnreachable(const DestinationRecord& record) const;
    void prune(VersionedRecords& stored) const;
    void notify();
    void heardStoredChange(const std::string& key);

    mutable std::recursive_mutex m_mutex;
    KivoPreferences m_preferences;
    std::shared_ptr<const DestinationBookmarkAccess> m_bookmarks;
    ScopeAccess m_access;
    std::map<QUuid, std::string> m_unavailable;
    ChangeObservers<> m_observers;
    std::uint64_t m_defaultsObserver = 0;
    int m_turns = 0;
    bool m_changed = false;
};

// Destination order: favourites first by order (none last), then latest use,
// then the id text.
bool destinationComesBefore(const DestinationRecord& a, const DestinationRecord& b);

}
