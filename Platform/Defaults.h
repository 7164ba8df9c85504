#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

class DefaultsBackend;

// Typed user preferences, one suite per file. A missing key is told apart from a
// stored false or zero: every getter returns nullopt for a missing key and for a
// value of another type. Values are JSON values; data is stored as bytes.
//
// Suites: standard() is the app's own; suite(name) opens a named suite, such as
// the family-wide one shared with sibling apps, which re-reads its file when
// another process changes it.
//
// The file is a JSON object of the values, data as {"$data": "<base64>"}. Every
// change rewrites it atomically; writers in several processes take turns on a
// lock of the folder and start from the latest file, so no one's keys are lost.
// A file that cannot be read reads as empty and stays as it is until the next
// change. A write that fails is logged and the value is kept for this run.
// suite() and atPath() hand out one instance per file within a process.
// Storing null removes the key; observers hear only of real changes.
class Defaults {
public:
    using Data = std::vector<std::uint8_t>;
    using ObserverId = std::uint64_t;

    // Kept under $XDG_CONFIG_HOME/kivo/<suiteName>.json.
    static std::shared_ptr<Defaults> suite(const std::string& suiteName);
    static std::shared_ptr<Defaults> atPath(const std::filesystem::path& file);
    static std::shared_ptr<Defaults> inMemory();

    // The app's own suite; tests replace it with an in-memory one.
    static Defaults& standard();
    static void setStandardForTesting(std::shared_ptr<Defaults> defaults);
    static constexpr const char* standardSuiteName = "dev.kivo.KivoVesk";

    explicit Defaults(std::unique_ptr<DefaultsBackend> backend);
    ~Defaults();

    bool contains(const std::string& key) const;
    // The raw stored value; data comes back as a JSON binary value.
    std::optional<nlohmann::json> object(const std::string& key) const;

    std::optional<bool> boolValue(const std::string& key) const;
    // Integers, and doubles that hold a whole number.
    std::optional<std::int64_t> integerValue(const std::string& key) const;
    // Any number.
    std::optional<double> doubleValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;
    std::optional<Data> dataValue(const std::string& key) const;
    std::optional<nlohmann::json> arrayValue(const std::string& key) const;
    std::optional<nlohmann::json> dictionaryValue(const std::string& key) const;

    void set(const std::string& key, const nlohmann::json& value);
    void setBool(const std::string& key, bool value);
    void setInteger(const std::string& key, std::int64_t value);
    void setDouble(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);
    void setData(const std::string& key, const Data& value);
    void remove(const std::string& key);
    std::vector<std::string> keys() const;

    // Keeps every other writer of this suite out (other threads, and other
    // processes through the suite's file lock) until the returned object is
    // destroyed, so that a read-change-write of several steps lands whole:
    // reads made meanwhile see the latest stored values, and no other change
    // comes between them and the caller's writes. Held on one thread and
    // released there; nested holds on that thread are allowed.
    std::shared_ptr<void> holdForUpdate();

    // Called on the thread that made the change (or, for another process's
    // change, on the main thread) with the key that changed.
    ObserverId observe(std::function<void(const std::string& key)> observer);
    void removeObserver(ObserverId id);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}
