#pragma once

#include "KivoCore/Backup/BackupDocument.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kivo {

class Defaults;

// What restoring one section would change.
struct BackupChangeSummary {
    int added = 0;
    int replaced = 0;
    int unchanged = 0;
    std::vector<std::string> notes;
    bool operator==(const BackupChangeSummary&) const = default;
};

// Puts a section back as it was when the checkpoint was taken.
struct BackupCheckpoint {
    std::function<void()> restore;
    // The same state as plain JSON that outlives the process: a restore keeps
    // it in its journal, and when the process dies before the restore ends,
    // the section's restoreSaved() puts it back at the next start. Null when
    // the section keeps none (recovery then falls back to the safety backup).
    JSONValue saved {};
    void rollback() const { restore(); }
};

// The values a defaults store held for some keys (none: the key was absent),
// written back (or removed) by restore().
class DefaultsBackupCheckpoint {
public:
    DefaultsBackupCheckpoint(std::shared_ptr<Defaults> defaults, std::set<std::string> keys);
    void restore() const;
    BackupCheckpoint asCheckpoint() const;
    // Every covered key with its stored value exactly (data as Base64, other
    // values as their JSON text, so that nesting stays flat).
    JSONValue saved() const;
    // Writes back what saved() gave: each key to its value, or removed. Throws
    // BackupError when the value is not such a record.
    static void restoreSaved(Defaults& defaults, const JSONValue& saved);

private:
    std::shared_ptr<Defaults> m_defaults;
    std::set<std::string> m_keys;
    std::map<std::string, nlohmann::json> m_values;
};

// One section of a settings backup. Every failure is a BackupError (or the
// store's own error for a store that cannot be read or written).
class BackupSection {
public:
    virtual ~BackupSection() = default;
    virtual BackupSectionID id() const = 0;
    virtual JSONValue exportValue() const = 0;
    // Checks the value and says what restoring it would change; changes nothing.
    virtual BackupChangeSummary preview(const JSONValue& value) const = 0;
    virtual void apply(const JSONValue& value) = 0;
    // Puts a safety backup's content back exactly; by default as apply().
    virtual void restoreSnapshot(const JSONValue& value) { apply(value); }
    virtual BackupCheckpoint checkpoint() const = 0;
    // Puts back the state a checkpoint saved (its `saved` value) after the
    // process that took it died; running it again changes nothing more. By
    // default the section keeps no such state and this throws BackupError.
    virtual void restoreSaved(const JSONValue& saved);
};

}
