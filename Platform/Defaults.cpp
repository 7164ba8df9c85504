/*
 * Keeps typed preferences as a JSON tree in memory and mirrors it to a backend. Getters go through
 * DefaultsCore::get, which first takes in what another process has stored and then checks the type
 * of the value; setters go through DefaultsCore::change, which refreshes, edits, stores and then
 * tells the observers. The core is held by shared_ptr apart from Defaults, so that watcher
 * callbacks and posted notifications can hold it weakly. The update hold is taken before the
 * mutex, and observers run with both released by the code here, so an observer may read or set
 * preferences itself.
 */
#include "Platform/Defaults.h"

#include "Platform/Base64.h"
#include "Platform/DefaultsBackend.h"
#include "Platform/Log.h"
#include "Platform/MainThread.h"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <set>

namespace kivo {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const Logger& log()
{
    static const Logger logger("dev.kivo.Platform", "Defaults");
    return logger;
}

constexpr const char* dataKey = "$data";

// Stored form -> values: {"$data": "<base64>"} becomes bytes, anywhere in the tree.
json fromStored(const json& stored)
{
    if (stored.is_object()) {
        // Only an object whose single key is the marker counts as data: {"$data": "AQI="} becomes
        // the bytes 1 and 2, while an object with a second key stays an object. If the base64 does
        // not decode, control falls through and the object is kept as it was stored.
        if (stored.size() == 1 && stored.contains(dataKey) && stored[dataKey].is_string()) {
            if (auto bytes = base64Decode(stored[dataKey].get_ref<const std::string&>()))
                return json::binary(std::move(*bytes));
        }
        json out = json::object();
        for (auto it = stored.begin(); it != stored.end(); ++it)
            out[it.key()] = fromStored(it.value());
        return out;
    }
    if (stored.is_array()) {
        json out = json::array();
        for (const auto& element : stored)
            out.push_back(fromStored(element));
        return out;
    }
    return stored;
}

// The reverse of fromStored, applied only when writing. JSON text has no type for bytes, so they
// are wrapped; the nested braces make nlohmann build an object with one key, not an array.
json toStored(const json& value)
{
    if (value.is_binary())
        return json { { dataKey, base64Encode(value.get_binary()) } };
    if (value.is_object()) {
        json out = json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            out[it.key()] = toStored(it.value());
        return out;
    }
    if (value.is_array()) {
        json out = json::array();
        for (const auto& element : value)
            out.push_back(toStored(element));
        return out;
    }
    return value;
}

// Only absolute paths are accepted, so an unset, empty or relative XDG_CONFIG_HOME falls through
// to HOME, and a HOME of the same kind to /.config. With only HOME=/home/a set the result is
// /home/a/.config.
fs::path configHome()
{
    if (const char* value = std::getenv("XDG_CONFIG_HOME"); value && value[0] == '/')
        return value;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return fs::path(home) / ".config";
    return fs::path("/") / ".config";
}

}

// Shared with the watcher and the posted notifications, which may outlive the Defaults.
struct DefaultsCore : std::enable_shared_from_this<DefaultsCore> {
    using ObserverId = Defaults::ObserverId;
    std::unique_ptr<DefaultsBackend> backend;
    // Guards values, observers and nextObserver, and is held for short steps only. Take it after
    // hold(), not before: a thread inside a hold needs it to read, so one that kept it while
    // waiting for the hold would deadlock with that thread.
    mutable std::mutex mutex;
    // Mutable because const reads replace it when the store has changed elsewhere. Bytes are kept
    // here as binary values, not in their stored form.
    mutable json values = json::object();
    std::map<ObserverId, std::shared_ptr<std::function<void(const std::string&)>>> observers;
    ObserverId nextObserver = 1;
    std::shared_ptr<void> watch;
    // Holds for a read-change-write: the thread's turn, and the file lock while any is held.
    std::recursive_mutex updateMutex;
    std::shared_ptr<void> fileLock;
    // Nested holds of the thread that owns updateMutex, which guards this count and fileLock.
    int holdDepth = 0;

    std::shared_ptr<void> hold()
    {
        updateMutex.lock();
        // Only the outermost hold takes the file lock. flock treats each open of the folder as a
        // separate owner, so a second lock taken by the same thread would wait for the first one
        // without end. For example, holdForUpdate raises the depth to 1 and locks, a setBool
        // inside goes to 2 and back to 1 without touching the lock, and the final release reaches
        // 0 and frees it.
        if (holdDepth++ == 0)
            fileLock = backend->lockForUpdate();
        // The pointer is null but still runs its deleter when the last copy goes, so callers must
        // keep it and not test it. Capturing self keeps the core alive even if the Defaults goes
        // first. The file lock is dropped before the mutex, while this thread still owns both
        // fields.
        return std::shared_ptr<void>(nullptr, [self = shared_from_this()](void*) {
            if (--self->holdDepth == 0)
                self->fileLock.reset();
            self->updateMutex.unlock();
        });
    }

    using Observers = std::vector<std::shared_ptr<std::function<void(const std::string&)>>>;

    // Copies the list so that observers can be called without the mutex. The shared pointers keep
    // a function alive even if it removes itself while it runs.
    Observers observerList() const
    {
        std::lock_guard guard(mutex);
        Observers list;
        for (const auto& [id, observer] : observers)
            list.push_back(observer);
        return list;
    }

    // Re-reads the store when someone else changed it; returns the keys whose value changed.
    // Called with the mutex held.
    std::vector<std::string> refreshLocked() const
    {
        // The file backend compares the file's signature, so an unchanged file costs a stat and no
        // parsing. Our own store records the new signature and does not count as a change from
        // elsewhere.
        if (!backend->changedElsewhere())
            return {};
        auto fresh = fromStored(backend->load());
        std::vector<std::string> changed;
        std::set<std::string> seen;
        // With {a:1, b:2} in memory and {b:3, c:4} in the store, this loop reports b as changed
        // and c as new, and the next one reports a as removed.
        for (auto it = fresh.begin(); it != fresh.end(); ++it) {
            seen.insert(it.key());
            auto old = values.find(it.key());
            if (old == values.end() || *old != it.value())
                changed.push_back(it.key());
        }
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (!seen.count(it.key()))
                changed.push_back(it.key());
        }
        values = std::move(fresh);
        return changed;
    }

    // Another process's change reaches the observers on the main thread. Deferred
    // delivery always goes through the event loop, so that a reader's own call
    // returns before observers run.
    void announceElsewhere(std::vector<std::string> keys, bool deferred = false) const
    {
        if (keys.empty())
            return;
        // A weak reference lets a queued delivery find the core gone and do nothing. The observer
        // list is read at delivery, so observers added since the change are called too.
        auto weak = weak_from_this();
        auto deliver = [weak, keys = std::move(keys)] {
            auto alive = weak.lock();
            if (!alive)
                return;
            auto list = alive->observerList();
            for (const auto& key : keys) {
                for (const auto& observer : list)
                    (*observer)(key);
            }
        };
        // Without a QCoreApplication there is no event loop to post to, and the notice is dropped;
        // values already holds the new state.
        if (MainThread::isCurrent() && !deferred)
            deliver();
        else if (QCoreApplication::instance())
            MainThread::post(std::move(deliver));
    }

    // Reads see another process's latest values even before the watcher reports them.
    void refreshForRead() const
    {
        std::vector<std::string> changed;
        {
            std::lock_guard guard(mutex);
            changed = refreshLocked();
        }
        announceElsewhere(std::move(changed), true);
    }

    // The copy is made under the mutex, since another thread may replace the whole tree as soon as
    // it is released.
    std::optional<json> get(const std::string& key) const
    {
        refreshForRead();
        std::lock_guard guard(mutex);
        auto found = values.find(key);
        if (found == values.end())
            return std::nullopt;
        return *found;
    }

    // Applies one change and writes it out; observers hear of it on this thread.
    void change(const std::string& key, std::optional<json> value)
    {
        std::vector<std::string> elsewhere;
        bool changed = false;
        {
            // Read, change and write as one step for every process sharing the file,
            // starting from the latest stored values so that no one's keys are lost.
            auto exclusive = hold();
            std::lock_guard guard(mutex);
            elsewhere = refreshLocked();
            auto found = values.find(key);
            if (value) {
                // nlohmann compares numbers by value across types, so setting 1.0 over a stored 1
                // is no change: nothing is written and no observer is called for it.
                changed = found == values.end() || *found != *value;
                if (changed)
                    values[key] = std::move(*value);
            } else {
                changed = found != values.end();
                if (changed)
                    values.erase(found);
            }
            if (changed) {
                try {
                    backend->store(toStored(values));
                } catch (const fs::filesystem_error& error) {
                    // The value stays in memory for this run; the next change tries again.
                    log().error("cannot save preferences " + redacted(error.path1().string()) + ": " + error.code().message());
                } catch (const std::exception& error) {
                    log().error(std::string("cannot save preferences: ") + error.what());
                }
            }
        }
        // Changes from elsewhere go first, and off the main thread they are posted there while our
        // own key is announced here. One key can be in both: if another process stored 2 and this
        // call stores 3, its observers are called twice.
        announceElsewhere(std::move(elsewhere));
        if (changed) {
            for (const auto& observer : observerList())
                (*observer)(key);
        }
    }
};

struct Defaults::State {
    std::shared_ptr<DefaultsCore> core;
};

namespace {

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// One instance per file in this process, so that every part of the app sees the
// same values and observers; other processes are reached through the file.
std::map<fs::path, std::weak_ptr<Defaults>>& registry()
{
    static std::map<fs::path, std::weak_ptr<Defaults>> open;
    return open;
}

// The registry lock is held while the file is opened, so two threads asking for the same file
// cannot create two instances. ensurePrivateFolder matters only to the call that creates the
// instance; later ones get the existing one as it is.
std::shared_ptr<Defaults> openShared(const fs::path& file, bool ensurePrivateFolder)
{
    // Different spellings must meet in one slot: /a/./b.json and /a/c/../b.json both become
    // /a/b.json. This works on the text alone and does not resolve symbolic links.
    auto key = fs::absolute(file).lexically_normal();
    std::lock_guard guard(registryMutex());
    auto& slot = registry()[key];
    if (auto existing = slot.lock())
        return existing;
    auto defaults = std::make_shared<Defaults>(makeFileDefaultsBackend(key, ensurePrivateFolder));
    slot = defaults;
    return defaults;
}

std::mutex& standardMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Defaults>& standardSlot()
{
    static std::shared_ptr<Defaults> standard;
    return standard;
}

// Replaced standard suites stay alive: callers may still hold the reference they got.
std::vector<std::shared_ptr<Defaults>>& retired()
{
    static std::vector<std::shared_ptr<Defaults>> list;
    return list;
}

}

std::shared_ptr<Defaults> Defaults::suite(const std::string& suiteName)
{
    // The name becomes a file name: nothing that could leave the folder.
    if (suiteName.empty() || suiteName == "." || suiteName == ".." || suiteName.find('/') != std::string::npos
        || suiteName.find('\0') != std::string::npos)
        throw std::invalid_argument("invalid defaults suite name");
    return openShared(configHome() / "kivo" / (suiteName + ".json"), true);
}

std::shared_ptr<Defaults> Defaults::atPath(const fs::path& file)
{
    return openShared(file, false);
}

// Not entered in the registry, so each call gives a separate, empty store.
std::shared_ptr<Defaults> Defaults::inMemory()
{
    return std::make_shared<Defaults>(makeMemoryDefaultsBackend());
}

Defaults& Defaults::standard()
{
    std::lock_guard guard(standardMutex());
    auto& slot = standardSlot();
    if (!slot)
        slot = suite(standardSuiteName);
    return *slot;
}

void Defaults::setStandardForTesting(std::shared_ptr<Defaults> defaults)
{
    // Passing null empties the slot, and the next standard() opens the real suite again.
    std::lock_guard guard(standardMutex());
    auto& slot = standardSlot();
    if (slot)
        retired().push_back(slot);
    slot = std::move(defaults);
}

Defaults::Defaults(std::unique_ptr<DefaultsBackend> backend)
    : m_state(std::make_unique<State>())
{
    m_state->core = std::make_shared<DefaultsCore>();
    m_state->core->backend = backend ? std::move(backend) : makeMemoryDefaultsBackend();
    m_state->core->values = fromStored(m_state->core->backend->load());
    // A strong capture would form a cycle, since the core owns the watch and the watch owns this
    // callback.
    std::weak_ptr<DefaultsCore> weak = m_state->core;
    m_state->core->watch = m_state->core->backend->watch([weak] {
        auto alive = weak.lock();
        if (!alive)
            return;
        std::vector<std::string> changed;
        {
            std::lock_guard guard(alive->mutex);
            // Comes back empty when a read or a change has already taken in the new state, so the
            // same change is not announced a second time.
            changed = alive->refreshLocked();
        }
        alive->announceElsewhere(std::move(changed));
    });
}

Defaults::~Defaults()
{
    // Queued notifications hold the core weakly: once the watch is gone nothing new arrives.
    m_state->core->watch.reset();
}

bool Defaults::contains(const std::string& key) const
{
    return m_state->core->get(key).has_value();
}

std::optional<json> Defaults::object(const std::string& key) const
{
    return m_state->core->get(key);
}

std::optional<bool> Defaults::boolValue(const std::string& key) const
{
    auto value = m_state->core->get(key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<std::int64_t> Defaults::integerValue(const std::string& key) const
{
    auto value = m_state->core->get(key);
    if (!value)
        return std::nullopt;
    // is_number_integer is also true for unsigned values, which need the range check below. Both
    // kinds occur for the same number: setInteger(5) keeps a signed 5, while parsing the file
    // gives an unsigned one.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_float()) {
        // 3.0 gives 3 and 3.5 gives nothing. The lower bound, -2^63, is itself a valid int64,
        // while 2^63 is one past the largest, hence < on one side and >= on the other.
        double number = value->get<double>();
        // Whole numbers only, and only where the conversion is exact and defined.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0
            || number >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

std::optional<double> Defaults::doubleValue(const std::string& key) const
{
    auto value = m_state->core->get(key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<std::string> Defaults::stringValue(const std::string& key) const
{
    auto value = m_state->core->get(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<Defaults::Data> Defaults::dataValue(const std::string& key) const
{
    auto value = m_state->core->get(key);
    if (!value || !value->is_binary())
        return std::nullopt;
    const auto& bytes = value->get_binary();
    return Data(bytes.begin(), bytes.end());
}

std::optional<json> Defaults::arrayValue(const std::string& key) const
{
    auto value = m_state->core->get(key);
    if (!value || !value->is_array())
        return std::nullopt;
    return value;
}

std::optional<json> Defaults::dictionaryValue(const std::string& key) const
{
    auto value = m_state->core->get(key);
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

void Defaults::set(const std::string& key, const json& value)
{
    // Storing null is how a caller says "no value": the key goes away.
    if (value.is_null() || value.is_discarded())
        m_state->core->change(key, std::nullopt);
    else
        m_state->core->change(key, value);
}

void Defaults::setBool(const std::string& key, bool value) { m_state->core->change(key, json(value)); }
void Defaults::setInteger(const std::string& key, std::int64_t value) { m_state->core->change(key, json(value)); }
void Defaults::setDouble(const std::string& key, double value) { m_state->core->change(key, json(value)); }
void Defaults::setString(const std::string& key, const std::string& value) { m_state->core->change(key, json(value)); }
void Defaults::setData(const std::string& key, const Data& value) { m_state->core->change(key, json::binary(value)); }
void Defaults::remove(const std::string& key) { m_state->core->change(key, std::nullopt); }

// The names come out sorted, because nlohmann's default object is an ordered map.
std::vector<std::string> Defaults::keys() const
{
    m_state->core->refreshForRead();
    std::lock_guard guard(m_state->core->mutex);
    std::vector<std::string> list;
    for (auto it = m_state->core->values.begin(); it != m_state->core->values.end(); ++it)
        list.push_back(it.key());
    return list;
}

std::shared_ptr<void> Defaults::holdForUpdate()
{
    return m_state->core->hold();
}

Defaults::ObserverId Defaults::observe(std::function<void(const std::string& key)> observer)
{
    // Ids count up from 1 and are not reused, so removing an old id cannot hit a newer observer.
    // The map is ordered by id, so observers are called in the order they were added.
    std::lock_guard guard(m_state->core->mutex);
    auto id = m_state->core->nextObserver++;
    m_state->core->observers.emplace(id, std::make_shared<std::function<void(const std::string&)>>(std::move(observer)));
    return id;
}

void Defaults::removeObserver(ObserverId id)
{
    std::lock_guard guard(m_state->core->mutex);
    m_state->core->observers.erase(id);
}

}
