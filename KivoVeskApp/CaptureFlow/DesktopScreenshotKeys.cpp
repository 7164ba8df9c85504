/*
 * Finds the keys held by the desktop's own screenshot tool and compares them with a caller's keys.
 * state() asks readCurrentDesktop(), which picks the GNOME or KDE reader from the environment, and
 * each reader turns shortcut texts into HotKey values through its own parser. A text that does not
 * parse is dropped, while settings that cannot be opened give no list at all, and state() reports
 * that case separately.
 */
#include "KivoVeskApp/CaptureFlow/DesktopScreenshotKeys.h"

#include "KivoInteraction/HotKeyKeys.h"
#include "KivoInteraction/HotKeyTriggerText.h"

// GLib names a struct member `signals`, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QString>
#include <QtCore/QTextStream>
#include <QtGui/QKeySequence>

#include <algorithm>
#include <cstdlib>

namespace kivo {

std::optional<HotKey> DesktopScreenshotKeys::fromGnomeAccelerator(const std::string& accelerator)
{
    std::uint32_t modifiers = 0;
    std::string rest = accelerator;
    // Takes one modifier group per turn. For "<Primary><Shift>4" the first '>' is at 8, so the
    // name is the 7 characters "primary" and commandBit is set; the next turn sets shiftBit and
    // leaves "4" as the key name. An unclosed group or an unknown modifier rejects the whole
    // accelerator, since skipping just that part would yield a different key combination.
    while (!rest.empty() && rest.front() == '<') {
        const auto close = rest.find('>');
        if (close == std::string::npos)
            return std::nullopt;
        std::string name = rest.substr(1, close - 1);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name == "shift")
            modifiers |= HotKey::shiftBit;
        else if (name == "control" || name == "ctrl" || name == "primary")
            modifiers |= HotKey::commandBit;
        else if (name == "alt" || name == "mod1")
            modifiers |= HotKey::optionBit;
        else if (name == "super" || name == "mod4")
            modifiers |= HotKey::controlBit;
        else
            return std::nullopt;
        rest = rest.substr(close + 1);
    }
    // GNOME names keys by their X key symbols ("equal", "minus"), which Qt's
    // key names do not all match.
    if (const auto keyCode = HotKeyTriggerText::keyCodeOfName(rest))
        return HotKey { *keyCode, modifiers };
    const int qtKey = QKeySequence::fromString(QString::fromStdString(rest), QKeySequence::PortableText)[0].key();
    // The modifiers were already taken from the prefix, so none are passed here and only the key
    // code of the result is used.
    const auto key = HotKey::fromQtKey(qtKey, 0);
    if (!key)
        return std::nullopt;
    return HotKey { key->keyCode, modifiers };
}

std::optional<HotKey> DesktopScreenshotKeys::fromKdeShortcut(const std::string& shortcut)
{
    const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(shortcut), QKeySequence::PortableText);
    if (sequence.isEmpty())
        return std::nullopt;
    // A sequence can hold several combinations pressed one after another; only the first is
    // converted.
    const auto combination = sequence[0];
    return HotKey::fromQtKey(combination.key(), combination.keyboardModifiers());
}

std::optional<std::vector<HotKey>> DesktopScreenshotKeys::readGnome(const std::string& schemaID)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return std::nullopt;
    // TRUE searches the parent sources too. The reference returned is owned here and released at
    // the end.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaID.c_str(), TRUE);
    if (!schema)
        return std::nullopt;
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    std::vector<HotKey> keys;
    for (const char* name : { "screenshot", "screenshot-window", "show-screenshot-ui" }) {
        // Reading a key the schema lacks would abort the process, so a desktop that defines only
        // some of these names is read for those alone.
        if (!g_settings_schema_has_key(schema, name))
            continue;
        gchar** accelerators = g_settings_get_strv(settings, name);
        for (gchar** accelerator = accelerators; accelerator && *accelerator; ++accelerator)
            if (const auto key = fromGnomeAccelerator(*accelerator))
                keys.push_back(*key);
        g_strfreev(accelerators);
    }
    g_object_unref(settings);
    g_settings_schema_unref(schema);
    return keys;
}

std::optional<std::vector<HotKey>> DesktopScreenshotKeys::readKde(const std::filesystem::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    std::vector<HotKey> keys;
    bool inSpectacle = false;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.startsWith('[')) {
            // Each header sets the flag anew, so entries count only between a Spectacle header and
            // the next header.
            inSpectacle = line == QStringLiteral("[org.kde.spectacle.desktop]") || line == QStringLiteral("[spectacle]");
            continue;
        }
        const auto equals = line.indexOf('=');
        if (!inSpectacle || equals < 0 || line.mid(0, equals) == QStringLiteral("_k_friendly_name"))
            continue;
        // "action=active shortcuts,default shortcuts,friendly name"; several keys split by tabs.
        const QString active = line.mid(equals + 1).section(',', 0, 0);
        // For "shot=Meta+Print,Print,Take" active is "Meta+Print": the default after the first
        // comma is not counted as held. The text "none" stands for no key.
        for (const QString& shortcut : active.split('\t', Qt::SkipEmptyParts))
            if (shortcut != QStringLiteral("none"))
                if (const auto key = fromKdeShortcut(shortcut.toStdString()))
                    keys.push_back(*key);
    }
    return keys;
}

std::optional<std::vector<HotKey>> DesktopScreenshotKeys::readCurrentDesktop()
{
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string name = desktop ? desktop : "";
    // The variable can list several names, as in "ubuntu:GNOME", so a substring match is used.
    if (name.find("GNOME") != std::string::npos)
        return readGnome();
    if (name.find("KDE") != std::string::npos) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        return readKde(std::filesystem::path(folder.toStdString()) / "kglobalshortcutsrc");
    }
    // An empty list rather than nullopt, so that state() answers off and not unreadable.
    return std::vector<HotKey> {};
}

VeskShortcutState DesktopScreenshotKeys::state(const std::vector<HotKey>& keys)
{
    const auto held = readCurrentDesktop();
    if (!held)
        return VeskShortcutState::unreadable;
    // One key in common is enough. With no keys given the answer is off, provided the settings
    // could be read.
    for (const auto& key : keys)
        if (std::find(held->begin(), held->end(), key) != held->end())
            return VeskShortcutState::on;
    return VeskShortcutState::off;
}

}
