/*
 * Keeps the list of new-file kinds and finds the file behind each. load() merges the stored JSON
 * with the built-in table, and the operations work on that merged list: a change locks, loads,
 * edits, saves, unlocks and then announces. m_lock is not recursive, so load() and save() rely on
 * their caller holding it and must not lock it themselves. Observers are told after the unlock, so
 * they can call back into the store.
 */
#include "KivoActions/FileTemplateStore.h"

#include "KivoActions/ActionsText.h"
#include "Platform/AtomicFile.h"
#include "Platform/PrivateFolder.h"
#include "Platform/RegularFile.h"
#include "Platform/UuidText.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

static void initZendleTemplates() { Q_INIT_RESOURCE(ZendleTemplates); }

namespace kivo {

namespace {

struct TemplateBuiltinKind {
    const char* title;
    const char* fileExtension;
    bool enabled;
};

// The extension also makes the id ("builtin.txt") and the file name ("blank.txt"), so each row
// needs its own. Changing one makes load() drop the stored entry with the old id and append the
// kind again with its default flag. Row order is the order shown while no list is stored.
constexpr TemplateBuiltinKind templateBuiltinKinds[] = {
    { "Text", "txt", true },
    { "Markdown", "md", true },
    { "Word Document", "docx", true },
    { "Excel Workbook", "xlsx", true },
    { "Rich Text", "rtf", false },
    { "HTML", "html", false },
    { "JSON", "json", false },
    { "CSV", "csv", false },
    { "Python Script", "py", false },
    { "Shell Script", "sh", false },
};

constexpr std::size_t templateBlankLimit = 1024 * 1024;
// Templates are blank or small documents; a larger file is refused, not copied.
constexpr std::int64_t templateImportLimit = 256 * 1024 * 1024;

std::optional<std::vector<FileTemplate>> templateDecodeList(const std::vector<std::uint8_t>& data)
{
    // With exceptions turned off, broken JSON gives a discarded value, which is not an array and
    // so ends in nullopt like any other wrong kind.
    const nlohmann::json list = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (!list.is_array())
        return std::nullopt;
    std::vector<FileTemplate> decoded;
    for (const nlohmann::json& entry : list) {
        if (!entry.is_object())
            return std::nullopt;
        auto text = [&entry](const char* key) -> std::optional<std::string> {
            auto found = entry.find(key);
            if (found == entry.end() || !found->is_string())
                return std::nullopt;
            return found->get<std::string>();
        };
        const auto id = text("id");
        const auto title = text("title");
        const auto extension = text("fileExtension");
        const auto enabled = entry.find("isEnabled");
        // One malformed entry rejects the whole list, and load() then answers with the built-ins
        // alone.
        if (!id || !title || !extension || enabled == entry.end() || !enabled->is_boolean())
            return std::nullopt;
        decoded.push_back({ *id, *title, *extension, enabled->get<bool>() });
    }
    return decoded;
}

std::vector<std::uint8_t> templateEncodeList(const std::vector<FileTemplate>& list)
{
    // ordered_json keeps the members in the order written here, where plain json would sort them.
    // dump() throws on text that is not UTF-8, and that happens before save() reaches the
    // preferences.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const FileTemplate& entry : list) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        object["id"] = entry.id;
        object["title"] = entry.title;
        object["fileExtension"] = entry.fileExtension;
        object["isEnabled"] = entry.isEnabled;
        array.push_back(std::move(object));
    }
    const std::string text = array.dump();
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::vector<FileTemplate>::iterator templateFind(std::vector<FileTemplate>& list, const std::string& id)
{
    return std::find_if(list.begin(), list.end(), [&id](const FileTemplate& entry) { return entry.id == id; });
}

}

TemplateError TemplateError::invalidImport()
{
    return TemplateError(Case::invalidImport, actionsText("Choose a template file with a file extension."));
}

TemplateError TemplateError::builtinRemoval()
{
    return TemplateError(Case::builtinRemoval, actionsText("Built-in templates cannot be removed."));
}

TemplateError TemplateError::notFound()
{
    return TemplateError(Case::notFound, actionsText("Template not found."));
}

FileTemplateStore::FileTemplateStore(KivoPreferences preferences, std::filesystem::path customDirectory, std::filesystem::path builtinDirectory)
    : m_preferences(std::move(preferences))
    , m_customDirectory(std::move(customDirectory))
    , m_builtinDirectory(std::move(builtinDirectory))
{
}

std::vector<FileTemplate> FileTemplateStore::builtinTemplates()
{
    std::vector<FileTemplate> list;
    // Titles are looked up on every call and are not taken from the stored list.
    for (const TemplateBuiltinKind& kind : templateBuiltinKinds)
        list.push_back({ std::string("builtin.") + kind.fileExtension, actionsText(kind.title), kind.fileExtension, kind.enabled });
    return list;
}

// Runs as the constructor's default argument, so a store made with its own built-in directory
// never writes these files. A kind whose resource cannot be opened is skipped without an error.
std::filesystem::path FileTemplateStore::bundledTemplatesFolder()
{
    initZendleTemplates();
    const std::filesystem::path folder = PrivateFolder::ensure(PrivateFolder::data() / "ZendleTemplates");
    for (const TemplateBuiltinKind& kind : templateBuiltinKinds) {
        const std::string name = std::string("blank.") + kind.fileExtension;
        QFile resource(QStringLiteral(":/ZendleTemplates/") + QString::fromStdString(name));
        if (!resource.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = resource.readAll();
        const std::optional<std::string> present = RegularFile::read(folder / name, templateBlankLimit);
        // An identical copy is left untouched; a missing or different one is written anew.
        if (present && *present == bytes.toStdString())
            continue;
        AtomicWriteOptions options;
        options.permissions = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
            | std::filesystem::perms::group_read | std::filesystem::perms::others_read;
        writeFileAtomically(folder / name, std::string_view(bytes.constData(), std::size_t(bytes.size())), options);
    }
    return folder;
}

std::filesystem::path FileTemplateStore::fileLocation(const FileTemplate& entry) const
{
    if (entry.isBuiltin())
        return m_builtinDirectory / ("blank." + entry.fileExtension);
    // The 7 is the length of "custom.", so "custom.<UUID>" with extension "odt" becomes
    // "<UUID>.odt". substr throws for an id shorter than that, so the id's prefix must be checked
    // before coming here, as load() does.
    return m_customDirectory / (entry.id.substr(7) + "." + entry.fileExtension);
}

// The stored order wins. Entries that no longer hold up are left out of the answer, and the stored
// data changes only when a later operation saves the merged list.
std::vector<FileTemplate> FileTemplateStore::load() const
{
    const std::vector<FileTemplate> builtins = builtinTemplates();
    const std::optional<KivoPreferences::Data> data = m_preferences.templatesData();
    if (!data)
        return builtins;
    const std::optional<std::vector<FileTemplate>> stored = templateDecodeList(*data);
    if (!stored)
        return builtins;

    std::vector<FileTemplate> list;
    std::set<std::string> seen;
    for (const FileTemplate& entry : *stored) {
        // Of several entries with the same id the first one counts. The id is noted even if the
        // entry is dropped below.
        if (!seen.insert(entry.id).second)
            continue;
        auto builtin = std::find_if(builtins.begin(), builtins.end(), [&entry](const FileTemplate& kind) { return kind.id == entry.id; });
        if (builtin != builtins.end()) {
            // Only the flag is taken from the store; title and extension come from the current
            // table, so a built-in saved in one language shows in the language used now.
            FileTemplate current = *builtin;
            current.isEnabled = entry.isEnabled;
            list.push_back(current);
            continue;
        }
        std::error_code error;
        // The order of the tests matters: the prefix is checked before substr, and the file is
        // looked for last, once id and extension are fit to build a path from. A "/" in the
        // extension would turn the file name into a path of several parts.
        if (entry.id.rfind("custom.", 0) == 0 && uuidFromText(entry.id.substr(7)) && !entry.fileExtension.empty()
            && entry.fileExtension.find('/') == std::string::npos && std::filesystem::exists(fileLocation(entry), error))
            list.push_back(entry);
    }
    // Built-ins the stored list does not mention, such as a row added to the table later, go to
    // the end with their default flags.
    for (const FileTemplate& kind : builtins)
        if (!seen.count(kind.id))
            list.push_back(kind);
    return list;
}

void FileTemplateStore::save(const std::vector<FileTemplate>& list)
{
    m_preferences.setTemplatesData(templateEncodeList(list));
}

std::vector<FileTemplate> FileTemplateStore::templates() const
{
    std::lock_guard lock(m_lock);
    return load();
}

QUrl FileTemplateStore::fileURL(const std::string& templateID) const
{
    std::lock_guard lock(m_lock);
    std::vector<FileTemplate> list = load();
    auto found = templateFind(list, templateID);
    if (found == list.end())
        throw TemplateError::notFound();
    const std::filesystem::path location = fileLocation(*found);
    std::error_code error;
    // symlink_status does not follow links, so a link counts as present even if its target is
    // gone. A location that cannot be examined is reported as notFound as well.
    if (!std::filesystem::exists(std::filesystem::symlink_status(location, error)))
        throw TemplateError::notFound();
    return QUrl::fromLocalFile(QFile::decodeName(location.c_str()));
}

FileTemplate FileTemplateStore::importTemplate(const QUrl& source)
{
    FileTemplate created;
    {
        std::lock_guard lock(m_lock);
        // A URL that is not a local file gives an empty path, which fails the regular-file test
        // below and ends in invalidImport.
        const std::filesystem::path path = QFile::encodeName(source.toLocalFile()).toStdString();
        const QFileInfo info(source.toLocalFile());
        // A name whose only dot opens it (.bashrc) has no extension.
        const bool hasExtension = !info.suffix().isEmpty() && !(info.fileName().startsWith('.') && info.completeBaseName().isEmpty());
        if (!std::filesystem::is_regular_file(std::filesystem::status(path)) || !hasExtension)
            throw TemplateError::invalidImport();
        // The user's file is read like every outside file: only a regular
        // file, never waited on, at most the limit.
        const std::vector<std::uint8_t> bytes = readRegularFile(path, templateImportLimit);
        std::vector<FileTemplate> list = load();
        // Title and extension split at the last dot: "Report.final.docx" gives the title
        // "Report.final" and the extension "docx". The new UUID keeps two imports of the same file
        // apart.
        created = { "custom." + uuidText(QUuid::createUuid()), info.completeBaseName().toStdString(), info.suffix().toStdString(), true };
        std::filesystem::create_directories(m_customDirectory);
        const std::filesystem::path location = fileLocation(created);
        AtomicWriteOptions options;
        options.replace = ReplaceMode::noReplace;
        // The file is written before the list is saved, because load() drops custom entries whose
        // file does not exist.
        writeFileAtomically(location, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options);
        list.push_back(created);
        try {
            save(list);
        } catch (...) {
            // A failed save takes the new file away again, so no copy stays behind without an
            // entry. The error code keeps a failing removal from replacing the exception being
            // rethrown.
            std::error_code ignored;
            std::filesystem::remove(location, ignored);
            throw;
        }
    }
    announce();
    return created;
}

void FileTemplateStore::removeTemplate(const std::string& id)
{
    {
        std::lock_guard lock(m_lock);
        std::vector<FileTemplate> list = load();
        auto found = templateFind(list, id);
        if (found == list.end())
            throw TemplateError::notFound();
        if (found->isBuiltin())
            throw TemplateError::builtinRemoval();
        // If the save below fails, the stored list still names this entry, but load() leaves it
        // out because its file is gone. A file already missing is no error for remove().
        std::filesystem::remove(fileLocation(*found));
        list.erase(found);
        save(list);
    }
    announce();
}

void FileTemplateStore::setEnabled(bool enabled, const std::string& templateID)
{
    {
        std::lock_guard lock(m_lock);
        std::vector<FileTemplate> list = load();
        auto found = templateFind(list, templateID);
        if (found == list.end())
            throw TemplateError::notFound();
        // Setting the flag to the value it already has still saves and announces.
        found->isEnabled = enabled;
        save(list);
    }
    announce();
}

void FileTemplateStore::moveTemplates(const std::set<std::size_t>& positions, std::size_t target)
{
    {
        std::lock_guard lock(m_lock);
        std::vector<FileTemplate> list = load();
        // target may equal the list's size, which means the end. The set is sorted, so checking
        // its last position covers them all, and nothing is changed when the check fails.
        if (target > list.size() || (!positions.empty() && *positions.rbegin() >= list.size()))
            throw TemplateError::notFound();
        std::vector<FileTemplate> taken;
        for (std::size_t position : positions)
            taken.push_back(list[position]);
        // target counts in the list as it was before the move, so it drops by one for each moved
        // kind that stood before it. Moving { 0, 2 } to 3 in A B C D gives 3 - 2 = 1: B D is left,
        // and inserting A C at 1 makes B A C D.
        std::size_t destination = target;
        for (std::size_t position : positions)
            if (position < target)
                --destination;
        // Erasing from the highest position down keeps the lower positions valid.
        for (auto it = positions.rbegin(); it != positions.rend(); ++it)
            list.erase(list.begin() + std::ptrdiff_t(*it));
        list.insert(list.begin() + std::ptrdiff_t(destination), taken.begin(), taken.end());
        save(list);
    }
    announce();
}

std::uint64_t FileTemplateStore::observeChanges(Observer observer)
{
    return m_observers.add(std::move(observer));
}

void FileTemplateStore::removeObserver(std::uint64_t id)
{
    m_observers.remove(id);
}

void FileTemplateStore::announce()
{
    m_observers.announce(*this);
}

}
