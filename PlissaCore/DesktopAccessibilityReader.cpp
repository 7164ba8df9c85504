/*
 * Works out whether the desktop asks for less motion, from one of two sources. read() checks the
 * session's environment first: a KDE session is answered from the kdeglobals text file, parsed
 * here line by line, and any other session from GSettings through GIO. Each source answers with an
 * empty optional when it can't tell, and read() then leaves the preference unset, so "unknown"
 * stays distinct from "motion allowed".
 */
#include "PlissaCore/DesktopAccessibilityReader.h"

// GLib names a struct member `signals`, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QByteArray>
#include <QDir>

#include <fstream>

namespace kivo::DesktopAccessibilityReader {

namespace {

std::string trimmedDesktopLine(const std::string& line)
{
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

// The variable is a colon-separated list, so entries are compared whole and without regard to
// case: "ubuntu:KDE" matches, while an unset variable yields one empty entry and no match.
bool isKdeSession()
{
    const QByteArray desktops = qgetenv("XDG_CURRENT_DESKTOP");
    for (const QByteArray& name : desktops.split(':'))
        if (name.trimmed().compare("KDE", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

}

std::optional<bool> gsettingsBoolean(const std::string& schemaId, const std::string& key)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return std::nullopt;
    // TRUE also searches the parent sources. The lookup hands over a reference, which has to be
    // released on the paths below.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId.c_str(), TRUE);
    if (!schema)
        return std::nullopt;
    std::optional<bool> value;
    if (g_settings_schema_has_key(schema, key.c_str())) {
        GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(schema, key.c_str());
        // g_settings_get_boolean() demands a boolean key, so a key of another type is left
        // unanswered instead of being read.
        const bool isBoolean = g_variant_type_equal(g_settings_schema_key_get_value_type(schemaKey), G_VARIANT_TYPE_BOOLEAN);
        g_settings_schema_key_unref(schemaKey);
        if (isBoolean) {
            GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
            value = g_settings_get_boolean(settings, key.c_str()) != FALSE;
            g_object_unref(settings);
        }
    }
    g_settings_schema_unref(schema);
    return value;
}

std::optional<double> kdeAnimationDurationFactor(const std::filesystem::path& kdeglobals)
{
    std::ifstream file(kdeglobals);
    if (!file)
        return std::nullopt;
    const std::string wanted = "AnimationDurationFactor";
    bool inKdeGroup = false;
    // The last matching line wins: a later valid number replaces an earlier one, and a later value
    // that isn't a number clears it.
    std::optional<double> factor;
    for (std::string line; std::getline(file, line);) {
        line = trimmedDesktopLine(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            inKdeGroup = line == "[KDE]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inKdeGroup || equals == std::string::npos)
            continue;
        if (trimmedDesktopLine(line.substr(0, equals)) != wanted)
            continue;
        bool ok = false;
        const double parsed = QByteArray::fromStdString(trimmedDesktopLine(line.substr(equals + 1))).toDouble(&ok);
        factor = ok ? std::optional<double>(parsed) : std::nullopt;
    }
    return factor;
}

std::filesystem::path userKdeglobals()
{
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    if (!configHome.isEmpty())
        return std::filesystem::path(configHome.toStdString()) / "kdeglobals";
    return std::filesystem::path(QDir::homePath().toStdString()) / ".config" / "kdeglobals";
}

DesktopAccessibilityPreferences read()
{
    DesktopAccessibilityPreferences preferences;
    if (isKdeSession()) {
        // A factor of 0 gives true and 0.5 gives false.
        if (const auto factor = kdeAnimationDurationFactor(userKdeglobals()))
            preferences.reduceMotion = *factor == 0;
    } else if (const auto animations = gsettingsBoolean("org.gnome.desktop.interface", "enable-animations")) {
        preferences.reduceMotion = !*animations;
    }
    return preferences;
}

}
