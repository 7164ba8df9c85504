#pragma once

#include "KivoCore/ChangeObservers.h"
#include "KivoCore/KivoPreferences.h"
#include "Platform/Error.h"

#include <QtCore/QUrl>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kivo {

// One kind of new file: a built-in blank document ("builtin.<ext>") or a file
// the user imported ("custom.<UUID>").
struct FileTemplate {
    std::string id;
    std::string title;
    std::string fileExtension;
    bool isEnabled = true;

    bool isBuiltin() const { return id.rfind("builtin.", 0) == 0; }
    bool operator==(const FileTemplate&) const = default;
};

class TemplateError : public Error {
public:
    enum class Case { invalidImport, builtinRemoval, notFound };
    static TemplateError invalidImport();
    static TemplateError builtinRemoval();
    static TemplateError notFound();
    Case errorCase() const { return m_case; }

private:
    TemplateError(Case errorCase, const std::string& message) : Error(message), m_case(errorCase) { }
    Case m_case;
};

// The kinds a new-file command offers, in the user's order with their on/off
// flags (kept as JSON in the family preferences under "zendle.templates"),
// and the file behind each. Every operation reads the stored list afresh and
// runs under one lock, so it may be called from any thread; each successful
// change is announced to the observers afterwards, on the calling thread.
class FileTemplateStore {
public:
    FileTemplateStore(KivoPreferences preferences, std::filesystem::path customDirectory,
        std::filesystem::path builtinDirectory = bundledTemplatesFolder());

    // The ten built-in kinds in their order, with their default flags.
    static std::vector<FileTemplate> builtinTemplates();
    // The shipped blank documents, put once into the app's data folder
    // (refreshed when a build ships other bytes) so they can be copied as
    // files. Throws std::filesystem::filesystem_error.
    static std::filesystem::path bundledTemplatesFolder();

    std::vector<FileTemplate> templates() const;
    // Throws TemplateError::notFound for an unknown id or a missing file.
    QUrl fileURL(const std::string& templateID) const;
    // Copies a regular file with an extension in as a new, enabled kind at the end.
    FileTemplate importTemplate(const QUrl& source);
    void removeTemplate(const std::string& id);
    void setEnabled(bool enabled, const std::string& templateID);
    // Moves the kinds at `positions` (in their order) to `target`.
    void moveTemplates(const std::set<std::size_t>& positions, std::size_t target);

    using Observer = std::function<void(const FileTemplateStore&)>;
    std::uint64_t observeChanges(Observer observer);
    void removeObserver(std::uint64_t id);

private:
    std::vector<FileTemplate> load() const;
    void save(const std::vector<FileTemplate>& list);
    std::filesystem::path fileLocation(const FileTemplate& entry) const;
    void announce();

    mutable std::mutex m_lock;
    KivoPreferences m_preferences;
    std::filesystem::path m_customDirectory;
    std::filesystem::path m_builtinDirectory;

    ChangeObservers<const FileTemplateStore&> m_observers;
};

}
