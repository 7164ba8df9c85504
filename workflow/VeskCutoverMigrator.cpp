/*
 * Moves legacy settings into the shared store in four independent components: upload settings,
 * Filebin preferences, the secret and a payload file of the product's own preferences. Each run
 * takes the migration lock, skips components whose marker is set, and tries the rest. A marker is
 * set only once its component has gone through, so a failed one is tried again on the next run
 * while the others stay done. Failures are collected along the way, then returned and also written
 * to the shared suite.
 */
#include "workflow/VeskCutoverMigrator.h"

#include "Platform/AtomicFile.h"
#include "Platform/BoundedJson.h"
#include "Platform/Log.h"
#include "Platform/PrivateFolder.h"
#include "workflow/MigrationLock.h"
#include "workflow/PropertyList.h"
#include "workflow/PropertyListError.h"
#include "workflow/VeskMigrationPayload.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kivo {

namespace {

const Logger& migrationLog()
{
    static const Logger logger("app.kivo.workflow", "migration");
    return logger;
}

constexpr const char* bookmarkKey = "vesk.quickSaveBookmark";
constexpr std::string_view preferencePrefix = "vesk.";

// The pointer must not be null, since rethrowing a null one is undefined; failed() checks that
// before calling.
std::string describeFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}

// The state of a single migration pass. A new one is made for each migrate() call, so the failure
// list starts empty, and it refers to the migrator, which must outlive it.
class VeskCutoverMigrator::Run {
public:
    explicit Run(const VeskCutoverMigrator& migrator) : m(migrator) { }

    MigrationResult operator()()
    {
        std::vector<MigrationComponent> wanted;
        for (auto c : { MigrationComponent::upload, MigrationComponent::filebin })
            if (!isDone(c))
                wanted.push_back(c);
        // Both configuration components go in one call because they are handed to the shared
        // configuration together.
        if (!wanted.empty())
            importConfiguration(wanted);

        if (!isDone(MigrationComponent::secret)) {
            try {
                m.configuration->importLegacySecret(m.legacySecret);
                markDone(MigrationComponent::secret);
            } catch (...) {
                failed(MigrationComponent::secret, std::current_exception());
            }
        }
        if (!isDone(MigrationComponent::veskPayload)) {
            // The marker comes after the export. If a run stops between the two, the next one
            // finds the file, checks it and only then sets the marker.
            try {
                exportPayload();
                markDone(MigrationComponent::veskPayload);
            } catch (...) {
                failed(MigrationComponent::veskPayload, std::current_exception());
            }
        }

        // The stored issue describes the latest run only: a run without failures removes it, and
        // otherwise the new comma-separated list replaces the old one.
        if (m_failures.empty()) {
            m.shared->remove(issueKey);
        } else {
            std::string joined;
            for (auto c : m_failures) {
                // Appended piece by piece: a temporary string begun with a
                // literal made GCC 12 at -O3 warn of a copy of impossible size.
                if (!joined.empty())
                    joined += ',';
                joined += rawValue(c);
            }
            m.shared->setString(issueKey, joined);
        }
        return { m_failures };
    }

private:
    bool isDone(MigrationComponent c) const { return m.shared->boolValue(markerKey(c)).value_or(false); }
    void markDone(MigrationComponent c) const { m.shared->setBool(markerKey(c), true); }

    void failed(MigrationComponent c, std::exception_ptr error)
    {
        if (error)
            migrationLog().error(std::string("cutover of ") + rawValue(c) + " failed: " + describeFailure(error));
        // One component can fail twice in a run, first when its legacy value is read and again
        // when the import throws. Each failure is logged, but the component is listed once.
        if (std::find(m_failures.begin(), m_failures.end(), c) == m_failures.end())
            m_failures.push_back(c);
    }

    void importConfiguration(const std::vector<MigrationComponent>& wanted)
    {
        std::vector<MigrationComponent> pending;
        try {
            pending = m.configuration->pendingLegacyComponents();
        } catch (...) {
            // Without the pending list there is no telling which components still await legacy
            // values, so nothing is imported and every wanted one is reported.
            auto error = std::current_exception();
            for (auto c : wanted)
                failed(c, error);
            return;
        }
        std::vector<MigrationComponent> toImport;
        for (auto c : wanted) {
            // No longer waited for (a user's save replaced the settings): nothing to carry over.
            if (std::find(pending.begin(), pending.end(), c) == pending.end())
                markDone(c);
            else
                toImport.push_back(c);
        }

        std::optional<UploadSettings> settings;
        std::optional<FilebinPreferences> filebin;
        std::vector<MigrationComponent> applied;
        for (auto c : toImport) {
            // Each component is read in its own try, so corrupt upload settings do not hold back
            // the Filebin preferences. If either Filebin flag is unreadable, the assignment never
            // happens and neither flag is carried over.
            try {
                if (c == MigrationComponent::upload)
                    settings = legacySettings();
                else
                    filebin = FilebinPreferences { legacyBoolean("filebin.removeLocation"),
                        legacyBoolean("filebin.askBeforeUploading") };
                applied.push_back(c);
            } catch (...) {
                failed(c, std::current_exception());
            }
        }
        // Tests what was read without error, not what was found: a missing upload setting still
        // counts as applied and reaches the import as an empty optional.
        if (applied.empty())
            return;
        try {
            m.configuration->importLegacyConfiguration(settings, filebin, applied);
            for (auto c : applied)
                markDone(c);
        } catch (...) {
            auto error = std::current_exception();
            for (auto c : wanted)
                failed(c, error);
        }
    }

    // Missing: nothing to carry over, and the component still counts as done.
    std::optional<UploadSettings> legacySettings() const
    {
        auto value = m.legacy->object("uploadSettings");
        if (!value)
            return std::nullopt;
        // The setting is expected as a data value whose bytes are JSON text. Any other kind
        // throws, which leaves the component unmarked rather than treating it as absent.
        if (!value->is_binary())
            throw PropertyListError::corrupt("uploadSettings is not data");
        const auto& bytes = value->get_binary();
        return UploadSettings::fromJson(
            parseBoundedJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    }

    // An absent key means true, while a value of another kind throws instead of falling back to
    // that default.
    bool legacyBoolean(const std::string& key) const
    {
        auto value = m.legacy->object(key);
        if (!value)
            return true;
        if (!value->is_boolean())
            throw PropertyListError::corrupt(key + " is not a Boolean");
        return value->get<bool>();
    }

    void exportPayload() const
    {
        const auto file = payloadURL(m.root);
        // An existing file is never rewritten: it is only checked.
        if (auto existing = VeskMigrationPayload::readFile(file)) {
            // A payload that does not decode or has another version fails the component and is
            // left as it is, so later runs keep failing until the file changes or goes away.
            if (VeskMigrationPayload::decode(*existing).version != 1)
                throw PropertyListError::corrupt("unsupported payload version");
            return;
        }
        PlistValue::Dictionary preferences;
        for (const auto& key : m.legacy->keys()) {
            // Only keys that begin with the prefix are copied, under their full names.
            // "module.vesk.enabled" does not begin with it and is read separately below, and the
            // bookmark is left out because it travels as a resolved path.
            if (key.compare(0, preferencePrefix.size(), preferencePrefix) != 0 || key == bookmarkKey)
                continue;
            if (auto value = m.legacy->object(key))
                preferences.insert_or_assign(key, PlistValue::fromPropertyListObject(*value));
        }
        std::optional<std::string> outputFolderPath;
        if (auto bookmark = m.legacy->dataValue(bookmarkKey)) {
            // A bookmark that cannot be resolved costs only the folder path. The payload is still
            // written and the component marked done, so the folder is not tried again.
            try {
                outputFolderPath = m.resolveBookmark(*bookmark);
            } catch (const std::exception& error) {
                migrationLog().notice(std::string("quick-save folder not carried over: ") + error.what());
            }
        }
        const bool wasEnabled = m.legacy->boolValue("module.vesk.enabled").value_or(false);
        PrivateFolder::ensure(file.parent_path());
        AtomicWriteOptions options;
        // Covers a file that appears after the check above: it is not overwritten.
        options.replace = ReplaceMode::noReplace;
        writeFileAtomically(file, VeskMigrationPayload(preferences, outputFolderPath, wasEnabled).encode(), options);
    }

    const VeskCutoverMigrator& m;
    std::vector<MigrationComponent> m_failures;
};

std::string VeskCutoverMigrator::markerKey(MigrationComponent component)
{
    return std::string("migration.") + rawValue(component) + ".v1";
}

std::filesystem::path VeskCutoverMigrator::payloadURL(const std::filesystem::path& root)
{
    return root / "migration" / "vesk-v1.plist";
}

MigrationResult VeskCutoverMigrator::migrate() const
{
    MigrationLock lock(SharedContainer::atRoot(root));
    // Run reads the markers inside the callback, with the lock held, so a process that had to wait
    // sees what the previous holder finished and does not repeat it.
    return lock.acquire([&] { return Run(*this)(); });
}

}
