/*
 * Finds the desktop entry for an instance name and a class name through GIO and reduces it to an
 * id, a name and an icon. find() answers from a table guarded by a mutex and otherwise calls
 * desktopEntryLookUp(), which tries file names before it goes through the installed applications.
 * Results are copied into strings, so callers hold no GLib objects.
 */
#include "KivoVeskApp/Recording/DesktopApplicationEntry.h"

// GLib names a struct member `signals`, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <map>
#include <mutex>

namespace kivo {

namespace {

std::string desktopEntryLower(std::string text)
{
    // The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values,
    // which is undefined.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

DesktopApplicationEntry desktopEntryFrom(GDesktopAppInfo* info)
{
    GAppInfo* app = G_APP_INFO(info);
    const char* id = g_app_info_get_id(app);
    const char* name = g_app_info_get_name(app);
    return { id ? id : "", name ? name : "", DesktopApplicationEntry::iconNameOf(app) };
}

std::optional<DesktopApplicationEntry> desktopEntryLookUp(const std::string& instanceName, const std::string& className)
{
    // Exact spelling goes before lower case, and the first hit wins: "Foo" and "Bar" try
    // Foo.desktop, Bar.desktop, foo.desktop, bar.desktop.
    for (const std::string& stem : { instanceName, className, desktopEntryLower(instanceName), desktopEntryLower(className) }) {
        if (stem.empty() || stem.find('/') != std::string::npos)
            continue;
        if (GDesktopAppInfo* info = g_desktop_app_info_new((stem + ".desktop").c_str())) {
            DesktopApplicationEntry entry = desktopEntryFrom(info);
            g_object_unref(info);
            return entry;
        }
    }
    std::optional<DesktopApplicationEntry> found;
    GList* all = g_app_info_get_all();
    for (GList* item = all; item && !found; item = item->next) {
        if (!G_IS_DESKTOP_APP_INFO(item->data))
            continue;
        GDesktopAppInfo* info = G_DESKTOP_APP_INFO(item->data);
        // This comparison is case-sensitive, and the first matching application in list order is
        // taken.
        const char* wmClass = g_desktop_app_info_get_startup_wm_class(info);
        if (wmClass && (className == wmClass || instanceName == wmClass))
            found = desktopEntryFrom(info);
    }
    // The list and a reference to each item belong to the caller; the entry found already holds
    // copies.
    g_list_free_full(all, g_object_unref);
    return found;
}

}

std::string DesktopApplicationEntry::iconNameOf(GAppInfo* info)
{
    GIcon* icon = g_app_info_get_icon(info);
    if (!icon)
        return {};
    if (G_IS_THEMED_ICON(icon)) {
        const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
        return names && names[0] ? names[0] : "";
    }
    if (G_IS_FILE_ICON(icon)) {
        // The path is a new string to be freed, and null when the file has no local path, whereas
        // the icon itself is borrowed and not released.
        gchar* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)));
        std::string result = path ? path : "";
        g_free(path);
        return result;
    }
    return {};
}

std::optional<DesktopApplicationEntry> DesktopApplicationEntry::find(const std::string& instanceName, const std::string& className)
{
    static std::mutex lock;
    static std::map<std::pair<std::string, std::string>, std::optional<DesktopApplicationEntry>> known;
    const auto key = std::make_pair(instanceName, className);
    {
        std::lock_guard guard(lock);
        if (const auto it = known.find(key); it != known.end())
            return it->second;
    }
    // Looked up without the lock, so a slow scan does not hold up other threads. Two threads may
    // look up the same pair at once; the later result replaces the earlier.
    auto entry = desktopEntryLookUp(instanceName, className);
    std::lock_guard guard(lock);
    // A miss is stored too, so an entry installed later is not found for this pair while the
    // process runs.
    known[key] = entry;
    return entry;
}

}
