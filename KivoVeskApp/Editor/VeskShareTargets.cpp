/*
 * Builds the list of places an image or a group of images can be sent to, each with the command
 * lines to run. Mail comes first and takes all files in one launch; after it come the desktop
 * applications that can open the type of each file, with one launch per file. GIO supplies the
 * applications and Qt the MIME types. The single-file list is the group list for one file,
 * flattened to one command per target.
 */
#include "KivoVeskApp/Editor/VeskShareTargets.h"

#include "KivoVeskApp/Recording/DesktopApplicationEntry.h"
#include "Platform/Localization.h"

#include <QtCore/QFile>
#include <QtCore/QMimeDatabase>

// GLib names a struct member `signals`, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <set>

namespace kivo {

namespace {

// The entry's command once per file; an entry whose command takes the list
// (%F, %U) still gets one file a launch, which every such entry accepts.
std::optional<VeskFilesShareTarget> shareTargetFor(GAppInfo* info, const std::vector<std::filesystem::path>& files)
{
    const char* id = g_app_info_get_id(info);
    // Our own entry is known by the start of its identifier. An entry without an identifier passes
    // this test.
    if (!g_app_info_should_show(info) || (id && std::string_view(id).starts_with("kivo-vesk")))
        return std::nullopt;
    const char* exec = g_app_info_get_commandline(info);
    if (!exec || !G_IS_DESKTOP_APP_INFO(info))
        return std::nullopt;
    // A desktop entry's command may ask for its name, icon or own path through the codes %c, %i
    // and %k, so these go along with the file.
    DesktopEntryFields fields;
    fields.name = g_app_info_get_name(info);
    fields.icon = DesktopApplicationEntry::iconNameOf(info);
    if (const char* entry = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info)))
        fields.entryFile = entry;
    VeskFilesShareTarget target { QString::fromStdString(fields.name), QString::fromStdString(fields.icon), {} };
    for (const auto& file : files) {
        auto command = expandDesktopEntryExec(exec, file.string(), fields);
        // One file the command cannot take rules out the application for the whole group, so
        // nothing is shared in part.
        if (!command)
            return std::nullopt;
        target.launches.push_back(std::move(*command));
    }
    return target;
}

// The identifiers of the applications for a MIME type, in the database's order.
std::vector<std::string> shareApplicationIDs(const std::string& type)
{
    std::vector<std::string> ids;
    GList* infos = g_app_info_get_all_for_type(type.c_str());
    for (GList* node = infos; node; node = node->next)
        if (const char* id = g_app_info_get_id(G_APP_INFO(node->data)))
            ids.push_back(id);
    // The list and its references are ours to release. The identifiers were copied into strings
    // before this, so they survive it.
    g_list_free_full(infos, g_object_unref);
    return ids;
}

std::string shareMimeType(const std::filesystem::path& file)
{
    return QMimeDatabase().mimeTypeForFile(QFile::decodeName(file.c_str())).name().toStdString();
}

}

std::vector<VeskFilesShareTarget> desktopFilesShareTargets(const std::vector<std::filesystem::path>& files)
{
    std::vector<VeskFilesShareTarget> targets;
    VeskFilesShareTarget email { QString::fromStdString(localized("KivoVeskApp", "Email...")), QStringLiteral("mail-send"), {} };
    DesktopEntryCommand attach { "xdg-email", {} };
    for (const auto& file : files) {
        // The option is repeated for each path: two files give --attach a.png --attach b.png.
        attach.arguments.push_back("--attach");
        attach.arguments.push_back(file.string());
    }
    email.launches.push_back(std::move(attach));
    targets.push_back(std::move(email));
    // The code below needs a first file to take the type from.
    if (files.empty())
        return targets;

    // The applications of the first file's type that also open every other type.
    std::set<std::string> types;
    for (const auto& file : files)
        types.insert(shareMimeType(file));
    std::vector<std::string> candidates = shareApplicationIDs(shareMimeType(files.front()));
    for (const std::string& type : types) {
        std::vector<std::string> opening = shareApplicationIDs(type);
        // Keeps the candidates that also open this type, in their first order. If PNG lists A, B,
        // C and JPEG lists C, A, then A, C remain.
        std::erase_if(candidates, [&](const std::string& id) { return std::find(opening.begin(), opening.end(), id) == opening.end(); });
    }
    std::set<std::string> seen;
    for (const std::string& id : candidates) {
        // An identifier listed twice is offered once, at its first place.
        if (!seen.insert(id).second)
            continue;
        // Returns null when the entry cannot be loaded or should not be used, and the application
        // is then skipped.
        GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
        if (!info)
            continue;
        if (auto target = shareTargetFor(G_APP_INFO(info), files))
            targets.push_back(std::move(*target));
        // The target holds its own copies of the strings, so the entry can be released here.
        g_object_unref(info);
    }
    return targets;
}

std::vector<VeskShareTarget> desktopShareTargets(const std::filesystem::path& file)
{
    std::vector<VeskShareTarget> targets;
    for (VeskFilesShareTarget& target : desktopFilesShareTargets({ file })) {
        // There is always a front: mail has one launch, and an application has one for each file,
        // here a single one.
        DesktopEntryCommand& command = target.launches.front();
        targets.push_back({ std::move(target.title), std::move(target.iconName), std::move(command.program), std::move(command.arguments) });
    }
    return targets;
}

}
