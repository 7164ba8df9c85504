#include "KivoVeskApp/Editor/VeskShareTargets.h"

#include "KivoVeskApp/Recording/DesktopApplicationEntry.h"
#include "Platform/DesktopEntryExec.h"
#include "Platform/Localization.h"

// GLib names a struct member `signals`, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <set>

namespace kivo {

namespace {

std::optional<VeskShareTarget> targetFor(GAppInfo* info, const std::string& file)
{
    const char* id = g_app_info_get_id(info);
    if (!g_app_info_should_show(info) || (id && std::string_view(id).starts_with("kivo-vesk")))
        return std::nullopt;
    const char* exec = g_app_info_get_commandline(info);
    if (!exec || !G_IS_DESKTOP_APP_INFO(info))
        return std::nullopt;
    DesktopEntryFields fields;
    fields.name = g_app_info_get_name(info);
    fields.icon = DesktopApplicationEntry::iconNameOf(info);
    if (const char* entry = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info)))
        fields.entryFile = entry;
    auto command = expandDesktopEntryExec(exec, file, fields);
    if (!command)
        return std::nullopt;
    return VeskShareTarget { QString::fromStdString(fields.name), QString::fromStdString(fields.icon),
        std::move(command->program), std::move(command->arguments) };
}

}

std::vector<VeskShareTarget> desktopShareTargets(const std::filesystem::path& file)
{
    std::vector<VeskShareTarget> targets;
    targets.push_back({ QString::fromStdString(localized("KivoVeskApp", "Email...")), QStringLiteral("mail-send"),
        "xdg-email", { "--attach", file.string() } });
    GList* infos = g_app_info_get_all_for_type("image/png");
    std::set<std::string> seen;
    for (GList* node = infos; node; node = node->next) {
        auto* info = G_APP_INFO(node->data);
        const char* id = g_app_info_get_id(info);
        if (id && !seen.insert(id).second)
            continue;
        if (auto target = targetFor(info, file.string()))
            targets.push_back(std::move(*target));
    }
    g_list_free_full(infos, g_object_unref);
    return targets;
}

}
