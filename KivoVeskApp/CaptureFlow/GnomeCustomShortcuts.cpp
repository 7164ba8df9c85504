/*
 * Reads and rewrites GNOME's custom shortcuts, which GSettings keeps in two places: one list of
 * paths, and under each path an entry with a name, a command and a binding. The functions that
 * touch the settings each build a fresh store object and check that both schemas exist before they
 * open anything. A rewrite works out the new list first, then applies the entries, then the list,
 * and clears the entries that left it last. Only the optional private store outlives a call; it
 * decides where the next store object reads and writes.
 */
#include "KivoVeskApp/CaptureFlow/GnomeCustomShortcuts.h"

#include "KivoInteraction/HotKeyTriggerText.h"

// GLib names a struct member `signals`, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <memory>
#include <optional>

namespace kivo {

namespace {

constexpr const char* gnomeCustomListKey = "custom-keybindings";
constexpr const char* gnomeCustomFolder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
// Marks an entry as ours, in pathFor and isOurs alike. With another prefix, entries already
// written would count as the user's and no longer be replaced or removed.
constexpr const char* gnomeCustomOwnPrefix = "kivo-vesk-";

struct GnomeCustomUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using GnomeCustomSettings = std::unique_ptr<GSettings, GnomeCustomUnref>;

struct GnomeCustomPrivateStore {
    std::string schemaFolder;
    std::string keyFile;
};

// Empty means GLib's default settings. A store object looks here only as it is built, so a change
// affects later calls, not one under way.
std::optional<GnomeCustomPrivateStore>& gnomeCustomPrivateStore()
{
    static std::optional<GnomeCustomPrivateStore> store;
    return store;
}

// The schemas and the backend one call reads and writes through: GLib's
// defaults (the desktop's settings), or a private store opened afresh.
class GnomeCustomStore {
public:
    GnomeCustomStore()
    {
        const auto& store = gnomeCustomPrivateStore();
        if (!store) {
            // GLib owns the default source and only lends it, so a reference is taken here: the
            // destructor can then release the source the same way in both cases. The backend stays
            // null, which GLib reads as its default one.
            m_source = g_settings_schema_source_ref(g_settings_schema_source_get_default());
            return;
        }
        // With no parent source, only schemas from this folder are found. If the folder can't be
        // loaded the source is null, and has() then answers false.
        m_source = g_settings_schema_source_new_from_directory(store->schemaFolder.c_str(), nullptr, FALSE, nullptr);
        m_backend = g_keyfile_settings_backend_new(store->keyFile.c_str(), "/", nullptr);
    }
    ~GnomeCustomStore()
    {
        if (m_source)
            g_settings_schema_source_unref(m_source);
        if (m_backend)
            g_object_unref(m_backend);
    }
    // A copy would release the same source and backend a second time.
    GnomeCustomStore(const GnomeCustomStore&) = delete;
    GnomeCustomStore& operator=(const GnomeCustomStore&) = delete;

    bool has(const char* id) const
    {
        // TRUE also searches the parent sources, since GLib chains one source for each data
        // directory.
        GSettingsSchema* schema = m_source ? g_settings_schema_source_lookup(m_source, id, TRUE) : nullptr;
        if (!schema)
            return false;
        g_settings_schema_unref(schema);
        return true;
    }

    // Callers look the schema up first (has): opening one that is not
    // installed aborts the process.
    GnomeCustomSettings open(const char* id, const char* path = nullptr) const
    {
        // The settings object holds its own reference to the schema, so ours is dropped right
        // after. The path stays null for the list schema, which has a fixed path; the relocatable
        // entry schema needs one.
        GSettingsSchema* schema = g_settings_schema_source_lookup(m_source, id, TRUE);
        GnomeCustomSettings settings(g_settings_new_full(schema, m_backend, path));
        g_settings_schema_unref(schema);
        return settings;
    }

    GnomeCustomSettings entry(const std::string& path) const { return open(GnomeCustomShortcuts::entrySchema, path.c_str()); }

private:
    GSettingsSchemaSource* m_source = nullptr;
    GSettingsBackend* m_backend = nullptr;
};

std::string gnomeCustomString(GSettings* settings, const char* key)
{
    gchar* value = g_settings_get_string(settings, key);
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

std::vector<std::string> gnomeCustomPaths(GSettings* list)
{
    std::vector<std::string> paths;
    // The array ends with a null pointer. Order and duplicates are kept as stored.
    gchar** values = g_settings_get_strv(list, gnomeCustomListKey);
    for (gchar** value = values; value && *value; ++value)
        paths.emplace_back(*value);
    g_strfreev(values);
    return paths;
}

// A path GSettings accepts for a relocatable schema: absolute, ending in '/',
// no empty segment. A malformed path in the user's list is kept as it stands
// but never opened (GSettings aborts the process on one).
bool gnomeCustomPathIsValid(const std::string& path)
{
    return path.size() > 1 && path.front() == '/' && path.back() == '/' && path.find("//") == std::string::npos;
}

bool gnomeCustomStoreIsComplete(const GnomeCustomStore& store)
{
    return store.has(GnomeCustomShortcuts::listSchema) && store.has(GnomeCustomShortcuts::entrySchema);
}

}

bool GnomeCustomShortcuts::isAvailable()
{
    return gnomeCustomStoreIsComplete(GnomeCustomStore());
}

std::optional<std::vector<GnomeCustomShortcut>> GnomeCustomShortcuts::read()
{
    const GnomeCustomStore store;
    if (!gnomeCustomStoreIsComplete(store))
        return std::nullopt;
    const auto list = store.open(listSchema);
    std::vector<GnomeCustomShortcut> shortcuts;
    for (const auto& path : gnomeCustomPaths(list.get())) {
        // A malformed path still yields an item, with its other fields empty, so the result
        // matches the stored list one to one.
        GnomeCustomShortcut shortcut { path, {}, {}, {} };
        if (gnomeCustomPathIsValid(path)) {
            const auto entry = store.entry(path);
            shortcut.name = gnomeCustomString(entry.get(), "name");
            shortcut.command = gnomeCustomString(entry.get(), "command");
            shortcut.binding = gnomeCustomString(entry.get(), "binding");
        }
        shortcuts.push_back(std::move(shortcut));
    }
    return shortcuts;
}

std::string GnomeCustomShortcuts::pathFor(const std::string& verb)
{
    std::string path = gnomeCustomFolder;
    path += gnomeCustomOwnPrefix;
    path += verb;
    path += '/';
    return path;
}

bool GnomeCustomShortcuts::isOurs(const GnomeCustomShortcut& shortcut)
{
    // pathFor("") ends in "kivo-vesk-/"; without its last character it is the common start of all
    // our paths, so "kivo-vesk-capture-area/" matches in that folder.
    static const std::string ownFolder = pathFor("").substr(0, pathFor("").size() - 1);
    return shortcut.path.rfind(ownFolder, 0) == 0;
}

std::string GnomeCustomShortcuts::accelerator(const HotKey& key)
{
    return HotKeyTriggerText::gnomeAccelerator(key);
}

std::string GnomeCustomShortcuts::commandLine(const std::vector<std::string>& arguments)
{
    std::string line;
    for (const auto& argument : arguments) {
        // Quoting keeps spaces and quotes inside one argument: "kivo" and "my file" become 'kivo'
        // 'my file'. An empty argument becomes '', so the line is empty only before the first one.
        gchar* quoted = g_shell_quote(argument.c_str());
        if (!line.empty())
            line += ' ';
        line += quoted;
        g_free(quoted);
    }
    return line;
}

bool GnomeCustomShortcuts::replaceOurs(const std::vector<GnomeCustomShortcut>& ours)
{
    const GnomeCustomStore store;
    if (!gnomeCustomStoreIsComplete(store))
        return false;
    const auto list = store.open(listSchema);
    // Asked before anything is written, so a locked list leaves the entries untouched too.
    if (!g_settings_is_writable(list.get(), gnomeCustomListKey))
        return false;
    const auto before = gnomeCustomPaths(list.get());
    // The user's entries keep their order; ours take the place of the first of
    // ours that was there, or go last.
    std::vector<std::string> after;
    std::vector<std::string> dropped;
    bool placed = false;
    auto placeOurs = [&] {
        for (const auto& shortcut : ours)
            after.push_back(shortcut.path);
        placed = true;
    };
    // For example, the list user1, A, user2, B with ours being B, C: A is the first of ours, so B
    // and C go in there and A is dropped; B is then skipped as already placed. The result is
    // user1, B, C, user2.
    for (const auto& path : before) {
        if (!isOurs({ path, {}, {}, {} })) {
            after.push_back(path);
            continue;
        }
        if (!placed)
            placeOurs();
        const bool kept = std::any_of(ours.begin(), ours.end(), [&](const auto& shortcut) { return shortcut.path == path; });
        if (!kept && gnomeCustomPathIsValid(path))
            dropped.push_back(path);
    }
    if (!placed)
        placeOurs();

    // Every value is staged and applied only once all were accepted, entries
    // before the list, so the desktop never sees a listed entry half written.
    std::vector<GnomeCustomSettings> staged;
    bool accepted = true;
    for (const auto& shortcut : ours) {
        // Checked before the entry is opened: a foreign path would overwrite a shortcut of the
        // user's, and a malformed one would abort the process.
        if (!isOurs(shortcut) || !gnomeCustomPathIsValid(shortcut.path)) {
            accepted = false;
            break;
        }
        auto entry = store.entry(shortcut.path);
        // From here on, writes stay inside this settings object until it is applied, so it must
        // live on in the staged list.
        g_settings_delay(entry.get());
        accepted = g_settings_set_string(entry.get(), "name", shortcut.name.c_str())
            && g_settings_set_string(entry.get(), "command", shortcut.command.c_str())
            && g_settings_set_string(entry.get(), "binding", shortcut.binding.c_str());
        // Kept even when a value was refused, so that the revert below covers this entry too.
        staged.push_back(std::move(entry));
        if (!accepted)
            break;
    }
    if (!accepted) {
        for (auto& entry : staged)
            g_settings_revert(entry.get());
        return false;
    }
    for (auto& entry : staged)
        g_settings_apply(entry.get());
    std::vector<const gchar*> values;
    for (const auto& path : after)
        values.push_back(path.c_str());
    // GLib expects a closing null. The pointers borrow from the strings of the new list, which
    // must not change before the call below.
    values.push_back(nullptr);
    if (!g_settings_set_strv(list.get(), gnomeCustomListKey, values.data()))
        return false;
    // Cleared only once the list no longer names them; the other way round, the desktop could meet
    // a listed entry without values.
    for (const auto& path : dropped) {
        const auto entry = store.entry(path);
        for (const char* key : { "name", "command", "binding" })
            g_settings_reset(entry.get(), key);
    }
    // Waits until GLib's default backend has finished its pending writes, which a process ending
    // right after could otherwise lose.
    g_settings_sync();
    return true;
}

bool GnomeCustomShortcuts::removeOurs()
{
    // With nothing to place, each of our paths leaves the list and its stored values are reset.
    return replaceOurs({});
}

void GnomeCustomShortcuts::useSettingsStoreForTesting(const std::string& schemaFolder, const std::string& keyFile)
{
    // Both must be empty to return to the desktop's settings; one alone still selects a private
    // store.
    if (schemaFolder.empty() && keyFile.empty())
        gnomeCustomPrivateStore().reset();
    else
        gnomeCustomPrivateStore() = GnomeCustomPrivateStore { schemaFolder, keyFile };
}

}
