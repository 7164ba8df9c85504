/*
 * Keeps the list of saved destination folders in the preferences and hands out leases on them. A
 * changing operation opens a Turn, loads the list, finds its record by id, replaces the raw JSON
 * at that record's position and saves. Saving goes through putBackStoredBytes, which flags the
 * change so that the outermost Turn announces it once. Changes made elsewhere arrive through the
 * preferences observer instead. Failed leases are remembered only in memory, in m_unavailable, and
 * show up as reasons in records().
 */
#include "KivoCore/Destinations/DestinationStore.h"

#include "KivoCore/Jobs/LocalEffect.h"
#include "KivoCore/Jobs/OutputLocation.h"
#include "KivoCore/KivoCoreStrings.h"
#include "KivoCore/Recipes/VersionedRecords.h"
#include "Platform/Defaults.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include <sys/stat.h>

namespace kivo {

namespace {

constexpr std::int64_t largestOrder = std::numeric_limits<std::int64_t>::max();

// The store whose own write of the stored list this thread is making: the
// preferences announce that write too, and it is announced once, by the store.
thread_local const DestinationStore* destinationStoreWriting = nullptr;

// The raw key text, needed where the plain Defaults interface is used: for removing the key and
// for comparing announced keys.
const std::string& destinationsKey()
{
    static const std::string key(KivoPreferences::rawValue(KivoPreferences::R3StorageKey::destinations));
    return key;
}

// Reads the presets afresh. Called inside a Turn, the answer cannot be outdated by another writer
// before the operation saves.
std::set<QUuid> destinationsNamedByPresets(const KivoPreferences& preferences)
{
    std::set<QUuid> referenced;
    collectDestinationReferences(VersionedRecords::read(preferences.data(KivoPreferences::R3StorageKey::presets)).records, referenced);
    return referenced;
}

}

// A strict order for std::sort. Favourites with orders 0, 2 and none come out in that sequence,
// since a missing order counts as the largest integer; an order left on a non-favourite is
// ignored. Never used counts as minus infinity and so falls behind any recorded use. The id text
// settles ties, which keeps the result the same from one sort to the next.
bool destinationComesBefore(const DestinationRecord& a, const DestinationRecord& b)
{
    if (a.isFavorite != b.isFavorite)
        return a.isFavorite;
    if (a.isFavorite) {
        std::int64_t orderA = a.favoriteOrder.value_or(largestOrder), orderB = b.favoriteOrder.value_or(largestOrder);
        if (orderA != orderB)
            return orderA < orderB;
    }
    double useA = a.lastSuccessfulUse.value_or(-std::numeric_limits<double>::infinity());
    double useB = b.lastSuccessfulUse.value_or(-std::numeric_limits<double>::infinity());
    if (useA != useB)
        return useA > useB;
    return uuidText(a.id) < uuidText(b.id);
}

// Stores are keyed by the address of their Defaults object, and the map holds them weakly, so a
// store lives only as long as its users keep it. An expired slot is simply filled again.
std::shared_ptr<DestinationStore> DestinationStore::shared(const KivoPreferences& preferences)
{
    static std::mutex mutex;
    static std::map<const Defaults*, std::weak_ptr<DestinationStore>> stores;
    std::lock_guard lock(mutex);
    auto& slot = stores[&preferences.defaultsStore()];
    if (auto store = slot.lock())
        return store;
    auto store = std::make_shared<DestinationStore>(Passkey {}, preferences, std::make_shared<PathBookmarks>(), ScopeAccess::system());
    // The observer holds the store weakly: a strong pointer would keep it alive through its own
    // registration, and a bare one could be called after destruction.
    std::weak_ptr<DestinationStore> weak = store;
    store->m_defaultsObserver = preferences.defaultsStore().observe([weak](const std::string& key) {
        if (auto alive = weak.lock())
            alive->heardStoredChange(key);
    });
    slot = store;
    return store;
}

DestinationStore::DestinationStore(Passkey, KivoPreferences preferences, std::shared_ptr<const DestinationBookmarkAccess> bookmarks, ScopeAccess access)
    : m_preferences(std::move(preferences)), m_bookmarks(std::move(bookmarks)), m_access(std::move(access))
{
}

DestinationStore::~DestinationStore()
{
    if (m_defaultsObserver)
        m_preferences.defaultsStore().removeObserver(m_defaultsObserver);
}

// Writes made by this store on this thread are skipped because the ending Turn announces them. The
// marker is per thread, so a write from another thread or process still gets through.
void DestinationStore::heardStoredChange(const std::string& key)
{
    // Another process's change (or a write past this store) of the same list.
    if (key == destinationsKey() && destinationStoreWriting != this)
        notify();
}

VersionedRecords DestinationStore::load() const
{
    return VersionedRecords::read(m_preferences.data(KivoPreferences::R3StorageKey::destinations));
}

void DestinationStore::save(VersionedRecords& stored)
{
    putBackStoredBytes(stored.write());
}

// The single place where the list is written, used by save() and by the backup checkpoint. It
// opens its own Turn because it can also be called directly; inside another operation that Turn is
// nested and announces nothing itself.
void DestinationStore::putBackStoredBytes(const std::optional<KivoPreferences::Data>& bytes)
{
    Turn turn(*this);
    // The previous marker is kept and put back, so a write nested inside another store's write on
    // this thread does not clear the outer one.
    const DestinationStore* outer = std::exchange(destinationStoreWriting, this);
    if (bytes)
        m_preferences.setData(*bytes, KivoPreferences::R3StorageKey::destinations);
    else
        m_preferences.defaultsStore().remove(destinationsKey());
    destinationStoreWriting = outer;
    m_changed = true;
}

// The store's lock is taken before the hold on the preferences, following the member order in the
// class. Reordering those members would reverse the locking order.
DestinationStore::Turn::Turn(DestinationStore& store)
    : m_store(store), m_lock(store.m_mutex), m_held(store.m_preferences.defaultsStore().holdForUpdate())
{
    ++m_store.m_turns;
}

DestinationStore::Turn::~Turn()
{
    // Released by hand because members are destroyed only after this body, which would be too late
    // for the announcement below. The store's mutex is still locked during it; being recursive, it
    // lets an observer on this thread call the store again.
    m_held.reset();
    // The flag is cleared before announcing, so an observer that changes the list starts a new
    // outermost Turn with its own announcement.
    if (--m_store.m_turns == 0 && std::exchange(m_store.m_changed, false))
        m_store.notify();
}

void DestinationStore::notify()
{
    m_observers.announce();
}

// Skips records that cannot be decoded but keeps each result's index in the stored array. For
// good, bad, good the positions are 0 and 2, so writing back by position never hits the unreadable
// one.
std::vector<DestinationStore::Found> DestinationStore::decoded(const VersionedRecords& stored) const
{
    std::vector<Found> result;
    for (std::size_t position = 0; position < stored.records.size(); ++position) {
        try {
            result.push_back({ position, DestinationRecord::fromJson(stored.records[position]) });
        } catch (const std::exception&) {
        }
    }
    return result;
}

// Returns a copy: edits to it reach the list only when the caller writes its JSON back at the same
// position. With duplicate ids the first one wins.
std::optional<DestinationStore::Found> DestinationStore::find(const VersionedRecords& stored, const QUuid& id) const
{
    for (Found& found : decoded(stored)) {
        if (found.record.id == id)
            return found;
    }
    return std::nullopt;
}

// stat follows symbolic links, so a link to a folder passes. A failed stat throws with the
// system's own text, which later appears as the reason a destination is unavailable.
void DestinationStore::checkFolder(const QUrl& folder) const
{
    if (!folder.isLocalFile())
        throw DestinationError::notDirectory();
    struct stat info {};
    if (::stat(QFile::encodeName(folder.toLocalFile()).constData(), &info) != 0)
        throw Error(std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        throw DestinationError::notDirectory();
}

// Compares by file system identity where both sides have one, so one folder reached by two paths
// is recognised as the same. Otherwise the normalized URLs decide.
std::optional<QUuid> DestinationStore::savedCopyOf(const VersionedRecords& stored, const QUrl& folder) const
{
    QUrl candidate = normalizedFolderUrl(folder);
    std::optional<LocalResourceIdentity> identity;
    try {
        identity = LocalResourceIdentity::capture(candidate);
    } catch (const std::exception&) {
    }
    for (const Found& found : decoded(stored)) {
        QUrl resolved;
        try {
            resolved = m_bookmarks->resolve(found.record.bookmarkData).url;
            auto lease = SecurityScopeLease::make({ resolved }, {}, m_access);
            checkFolder(resolved);
        } catch (const std::exception&) {
            // A destination that cannot be resolved or opened now cannot match, so a folder may be
            // saved anew while an old record for it is unreachable.
            continue;
        }
        QUrl normalized = normalizedFolderUrl(resolved);
        std::optional<LocalResourceIdentity> other;
        try {
            other = LocalResourceIdentity::capture(normalized);
        } catch (const std::exception&) {
        }
        bool matches = identity && other ? *other == *identity : normalized == candidate;
        if (matches)
            return found.record.id;
    }
    return std::nullopt;
}

// Keeps the first five destinations, in destination order, that are neither favourites nor named
// by a preset. With seven such records, those at indexes 5 and 6 are removed. The caller still has
// to save.
void DestinationStore::prune(VersionedRecords& stored) const
{
    std::set<QUuid> referenced = destinationsNamedByPresets(m_preferences);
    std::vector<DestinationRecord> candidates;
    for (const Found& found : decoded(stored)) {
        if (!found.record.isFavorite && !referenced.count(found.record.id))
            candidates.push_back(found.record);
    }
    std::sort(candidates.begin(), candidates.end(), destinationComesBefore);
    std::set<QUuid> removal;
    for (std::size_t i = 5; i < candidates.size(); ++i)
        removal.insert(candidates[i].id);
    if (removal.empty())
        return;
    nlohmann::json kept = nlohmann::json::array();
    for (const auto& raw : stored.records) {
        std::optional<QUuid> id;
        try {
            id = DestinationRecord::fromJson(raw).id;
        } catch (const std::exception&) {
        }
        // A record whose id cannot be read is kept, since nothing shows that it belongs to the
        // removed ones.
        if (!id || !removal.count(*id))
            kept.push_back(raw);
    }
    stored.records = std::move(kept);
}

std::optional<std::string> DestinationStore::whyUnreachable(const DestinationRecord& record) const
{
    // A folder deleted or replaced since it was saved would only fail later,
    // inside a job: say so in the list already (nothing is marked).
    try {
        checkFolder(m_bookmarks->resolve(record.bookmarkData).url);
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

std::vector<DestinationRecord> DestinationStore::records()
{
    std::lock_guard lock(m_mutex);
    try {
        std::vector<DestinationRecord> result;
        for (Found& found : decoded(load())) {
            DestinationRecord& record = found.record;
            // The order of these tests matters. An empty bookmark needs no lookup, and a
            // remembered failure wins over a fresh check, so a folder that has come back still
            // shows the old reason until resolve() succeeds or the mark is otherwise cleared.
            if (record.bookmarkData.empty())
                record.unavailableReason = coreLocalized("Re-allow access");
            else if (auto mark = m_unavailable.find(record.id); mark != m_unavailable.end())
                record.unavailableReason = mark->second;
            else
                record.unavailableReason = whyUnreachable(record);
            result.push_back(record);
        }
        std::sort(result.begin(), result.end(), destinationComesBefore);
        return result;
    } catch (const std::exception&) {
        return {};
    }
}

// Looks the destination up, opens a lease and checks the folder while the lease is held. Success
// clears the remembered failure; a failure is remembered for records() and rethrown as
// reconnectRequired. An unknown id or an empty bookmark throws earlier and leaves no mark.
DestinationLease DestinationStore::resolve(const QUuid& id)
{
    Turn turn(*this);
    VersionedRecords stored = load();
    std::optional<Found> found = find(stored, id);
    if (!found)
        throw DestinationError::notFound(id);
    if (found->record.bookmarkData.empty())
        throw DestinationError::reconnectRequired(id, coreLocalized("Re-allow access"));
    try {
        DestinationBookmarkAccess::Resolved resolved = m_bookmarks->resolve(found->record.bookmarkData);
        auto lease = SecurityScopeLease::make({ resolved.url }, {}, m_access);
        checkFolder(resolved.url);
        // A stale bookmark that still led to a usable folder is renewed along with the name, so
        // the list is written only in this case.
        if (resolved.isStale) {
            found->record.bookmarkData = m_bookmarks->create(resolved.url);
            found->record.displayName = resolved.url.fileName().toStdString();
            stored.records[found->position] = found->record.toJson();
            save(stored);
        }
        m_unavailable.erase(id);
        return { id, resolved.url, lease };
    } catch (const std::exception& error) {
        m_unavailable[id] = error.what();
        throw DestinationError::reconnectRequired(id, error.what());
    }
}

// If the folder is already saved, its id is returned with nothing written or announced. A new
// record has no use time and is not pruned here: it would sort behind used ones and could be
// dropped before its id was of any use.
QUuid DestinationStore::saveAuthorizedFolder(const QUrl& folder)
{
    Turn turn(*this);
    auto access = SecurityScopeLease::make({ folder }, {}, m_access);
    checkFolder(folder);
    VersionedRecords stored = load();
    if (std::optional<QUuid> existing = savedCopyOf(stored, folder))
        return *existing;
    DestinationRecord record;
    record.id = QUuid::createUuid();
    record.displayName = folder.fileName().toStdString();
    record.bookmarkData = m_bookmarks->create(folder);
    record.displayPath = folder.toLocalFile().toStdString();
    stored.records.push_back(record.toJson());
    save(stored);
    return record.id;
}

// Points an existing record at a folder while keeping its id, favourite state and last use, so
// presets naming the id stay valid.
void DestinationStore::reconnect(const QUuid& id, const QUrl& folder)
{
    Turn turn(*this);
    auto access = SecurityScopeLease::make({ folder }, {}, m_access);
    checkFolder(folder);
    VersionedRecords stored = load();
    std::optional<Found> found = find(stored, id);
    if (!found)
        throw DestinationError::notFound(id);
    // Finding the same destination is fine, as reconnecting to its present folder must work; only
    // a match with another id is a duplicate.
    if (std::optional<QUuid> existing = savedCopyOf(stored, folder); existing && *existing != id)
        throw DestinationError::duplicateDestination(*existing);
    found->record.bookmarkData = m_bookmarks->create(folder);
    found->record.displayName = folder.fileName().toStdString();
    found->record.displayPath = folder.toLocalFile().toStdString();
    stored.records[found->position] = found->record.toJson();
    save(stored);
    m_unavailable.erase(id);
}

// A new favourite goes last: with orders 0 and 3 in the list it gets 4, and with none it gets 0.
// Setting a favourite again keeps its order. Clearing the flag also drops the order, and the
// pruning that follows may remove that very record if five others come before it.
void DestinationStore::setFavorite(const QUuid& id, bool value)
{
    Turn turn(*this);
    VersionedRecords stored = load();
    std::vector<Found> all = decoded(stored);
    std::optional<Found> found = find(stored, id);
    if (!found)
        throw DestinationError::notFound(id);
    if (value && !found->record.isFavorite) {
        // Orders on non-favourites count too, so the new number is above every one found in the
        // readable records.
        std::optional<std::int64_t> largest;
        for (const Found& other : all) {
            if (other.record.favoriteOrder)
                largest = std::max(largest.value_or(*other.record.favoriteOrder), *other.record.favoriteOrder);
        }
        if (largest && *largest == largestOrder) {
            // No number is left after the largest: number the favourites 0, 1, 2...
            // in their present order, and the others lose their stale orders.
            std::vector<Found> favourites;
            for (Found& other : all) {
                if (other.record.isFavorite)
                    favourites.push_back(other);
                else if (other.record.favoriteOrder) {
                    other.record.favoriteOrder.reset();
                    stored.records[other.position] = other.record.toJson();
                }
            }
            std::sort(favourites.begin(), favourites.end(), [](const Found& a, const Found& b) { return destinationComesBefore(a.record, b.record); });
            std::int64_t order = 0;
            for (Found& favourite : favourites) {
                favourite.record.favoriteOrder = order++;
                stored.records[favourite.position] = favourite.record.toJson();
            }
            // Three favourites become 0, 1 and 2, leaving order at 3; the largest is then 2 and
            // the new favourite gets 3. With no favourites it starts at 0.
            largest = favourites.empty() ? std::nullopt : std::optional(order - 1);
        }
        found->record.favoriteOrder = largest ? *largest + 1 : 0;
        found->record.isFavorite = true;
    } else if (!value) {
        found->record.isFavorite = false;
        found->record.favoriteOrder.reset();
    }
    stored.records[found->position] = found->record.toJson();
    prune(stored);
    save(stored);
}

// The use time is written into the list before pruning, because pruning ranks by it; the other way
// round, the destination just used could be dropped.
void DestinationStore::markSuccessfulUse(const QUuid& id)
{
    Turn turn(*this);
    VersionedRecords stored = load();
    std::optional<Found> found = find(stored, id);
    if (!found)
        throw DestinationError::notFound(id);
    found->record.lastSuccessfulUse = referenceDateNow();
    stored.records[found->position] = found->record.toJson();
    prune(stored);
    save(stored);
}

// The preset check comes first, so an id that a preset names is refused even when no such
// destination is stored.
void DestinationStore::remove(const QUuid& id)
{
    Turn turn(*this);
    if (destinationsNamedByPresets(m_preferences).count(id))
        throw DestinationError::referencedByPreset(id);
    VersionedRecords stored = load();
    std::optional<Found> found = find(stored, id);
    if (!found)
        throw DestinationError::notFound(id);
    stored.records.erase(stored.records.begin() + std::ptrdiff_t(found->position));
    save(stored);
    m_unavailable.erase(id);
}

// The saved display path is preferred, as it needs no bookmark and so also works for a destination
// awaiting reconnection. If neither gives a path, the entry is still included with an empty one.
std::vector<BackupDestination> DestinationStore::backupPaths()
{
    std::lock_guard lock(m_mutex);
    std::vector<BackupDestination> result;
    for (const Found& found : decoded(load())) {
        const DestinationRecord& record = found.record;
        std::string path;
        if (record.displayPath) {
            path = *record.displayPath;
        } else {
            try {
                path = m_bookmarks->resolve(record.bookmarkData).url.toLocalFile().toStdString();
            } catch (const std::exception&) {
            }
        }
        result.push_back({ record.id, record.displayName, path, record.isFavorite, record.favoriteOrder, record.lastSuccessfulUse });
    }
    return result;
}

// Replaces the whole list, reusing the loaded container and swapping only its records. Relative or
// empty paths get no bookmark even with keepAccess, and no folder is checked for existence here.
void DestinationStore::restorePaths(const std::vector<BackupDestination>& destinations, bool keepAccess)
{
    Turn turn(*this);
    VersionedRecords stored = load();
    nlohmann::json records = nlohmann::json::array();
    for (const BackupDestination& destination : destinations) {
        DestinationRecord record { destination.id, destination.displayName, {}, destination.isFavorite,
            destination.favoriteOrder, destination.lastSuccessfulUse, destination.path, std::nullopt };
        if (keepAccess && destination.path.starts_with('/'))
            record.bookmarkData = m_bookmarks->create(QUrl::fromLocalFile(QString::fromStdString(destination.path)));
        records.push_back(record.toJson());
    }
    stored.records = std::move(records);
    // The marks described the replaced list; kept, they would be shown for restored destinations
    // with the same ids.
    m_unavailable.clear();
    save(stored);
}

// Copies the bytes and marks now, so later changes do not affect what is put back. The returned
// function holds a plain pointer to the store and must not be run after the store is gone.
std::function<void()> DestinationStore::backupCheckpoint(std::optional<KivoPreferences::Data>* storedBytes)
{
    std::lock_guard lock(m_mutex);
    auto bytes = m_preferences.data(KivoPreferences::R3StorageKey::destinations);
    auto unavailable = m_unavailable;
    if (storedBytes)
        *storedBytes = bytes;
    return [this, bytes, unavailable] {
        // Held across both steps so that other threads do not see the old marks with the new list.
        std::lock_guard lock(m_mutex);
        m_unavailable = unavailable;
        putBackStoredBytes(bytes);
    };
}

std::uint64_t DestinationStore::observeChanges(std::function<void()> observer)
{
    return m_observers.add(std::move(observer));
}

void DestinationStore::removeObserver(std::uint64_t id)
{
    m_observers.remove(id);
}

}
