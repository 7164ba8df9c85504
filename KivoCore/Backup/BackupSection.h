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
    void rollback() const { restore(); }
};

// The values a defaults store held for some keys (none: the key was absent),
// written back (or removed) by restore().
class DefaultsBackupCheckpoint {
public:
    DefaultsBackupCheckpoint(std::shared_ptr<Defaults> defaults, std::set<std::string> keys);
    void restore() const;
    BackupCheckpoint asCheckpoint() const;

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
};

}
