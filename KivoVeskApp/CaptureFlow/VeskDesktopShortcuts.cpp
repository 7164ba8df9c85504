/*
 * Translates between the app's verbs and the custom shortcuts GNOME stores. Writing goes from
 * verbs() through withKeys(), which fills in the keys, to entries(), which builds the records
 * add() stores. Reading goes the other way: readBack() and heldAreOlder() recover the verb from an
 * entry's path, so the path is what ties a stored entry to a verb. No state is kept here; each
 * query reads GNOME's list anew.
 */
#include "KivoVeskApp/CaptureFlow/VeskDesktopShortcuts.h"

#include "KivoInteraction/PortalHotKeyGrabber.h"
#include "KivoVeskApp/CaptureFlow/DesktopScreenshotKeys.h"
#include "Platform/DesktopSession.h"

#include <algorithm>
#include <filesystem>

#include <unistd.h>

namespace kivo {

namespace {

// Cuts the verb out of an entry's path: the stem ends in "kivo-vesk-", so ".../kivo-vesk-stop/"
// gives "stop". The last character is dropped as the closing slash. A path with another stem, or
// with nothing between stem and slash, gives an empty string.
std::string desktopShortcutsVerbOf(const GnomeCustomShortcut& shortcut)
{
    // ".../kivo-vesk-VERB/"
    const std::string prefix = GnomeCustomShortcuts::pathFor("");
    const std::string stem = prefix.substr(0, prefix.size() - 1);
    if (shortcut.path.size() <= stem.size() + 1 || shortcut.path.rfind(stem, 0) != 0)
        return {};
    return shortcut.path.substr(stem.size(), shortcut.path.size() - stem.size() - 1);
}

}

// The verb becomes part of the stored entry's path, so renaming one makes entries already in GNOME
// count as unknown in heldAreOlder().
std::vector<VeskDesktopShortcut> VeskDesktopShortcuts::verbs()
{
    return {
        { "capture-area", { "capture", "area" }, "Capture Area", std::nullopt },
        { "capture-window", { "capture", "window" }, "Capture Window", std::nullopt },
        { "capture-fullscreen", { "capture", "fullscreen" }, "Capture Fullscreen", std::nullopt },
        { "capture-scrolling", { "capture", "scrolling" }, "Scrolling Capture", std::nullopt },
        { "record", { "record" }, "Record Screen", std::nullopt },
        { "stop", { "stop" }, "Stop Recording", std::nullopt },
    };
}

// Keys are asked for anew on each call. A verb that names a capture mode goes to captureKey and
// the rest to otherKey; an empty function leaves its verbs without a key.
std::vector<VeskDesktopShortcut> VeskDesktopShortcuts::withKeys(const std::function<std::optional<HotKey>(CaptureMode)>& captureKey,
    const std::function<std::optional<HotKey>(const std::string& verb)>& otherKey)
{
    auto shortcuts = verbs();
    for (auto& shortcut : shortcuts) {
        if (const auto mode = captureModeOf(shortcut.verb))
            shortcut.key = captureKey ? captureKey(*mode) : std::nullopt;
        else
            shortcut.key = otherKey ? otherKey(shortcut.verb) : std::nullopt;
    }
    return shortcuts;
}

std::optional<CaptureMode> VeskDesktopShortcuts::captureModeOf(const std::string& verb)
{
    constexpr std::string_view prefix = "capture-";
    if (verb.rfind(prefix, 0) != 0)
        return std::nullopt;
    // "capture-area" passes "area" on; a suffix that is no known mode gives none.
    return CaptureModes::fromRawValue(std::string_view(verb).substr(prefix.size()));
}

bool VeskDesktopShortcuts::isOffered(const DesktopSession& session)
{
    return session.isWayland() && session.isGnome() && GnomeCustomShortcuts::isAvailable() && !PortalHotKeyGrabber::isOffered();
}

std::vector<GnomeCustomShortcut> VeskDesktopShortcuts::entries(const std::string& program, const std::vector<VeskDesktopShortcut>& shortcuts)
{
    std::vector<GnomeCustomShortcut> entries;
    for (const auto& shortcut : shortcuts) {
        if (!shortcut.key)
            continue;
        const std::string binding = GnomeCustomShortcuts::accelerator(*shortcut.key);
        // A key GNOME's notation cannot express has an empty binding, and its shortcut is left out
        // rather than stored without a key.
        if (binding.empty())
            continue;
        std::vector<std::string> command { program };
        command.insert(command.end(), shortcut.arguments.begin(), shortcut.arguments.end());
        entries.push_back({ GnomeCustomShortcuts::pathFor(shortcut.verb), "Kivo Vesk: " + shortcut.title,
            GnomeCustomShortcuts::commandLine(command), binding });
    }
    return entries;
}

// For "/usr/bin/kivo-vesk" this tries "/usr/bin/kivo-vesk-send", which must be a regular file this
// user may execute. A bare name without a slash has no directory to look in and is returned as it
// is.
std::string VeskDesktopShortcuts::shortcutProgram(const std::string& program)
{
    const auto slash = program.rfind('/');
    if (slash == std::string::npos)
        return program;
    const std::string sender = program.substr(0, slash + 1) + "kivo-vesk-send";
    std::error_code failure;
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    const bool runnable = std::filesystem::is_regular_file(sender, failure) && ::access(sender.c_str(), X_OK) == 0;
    return runnable ? sender : program;
}

bool VeskDesktopShortcuts::add(const std::string& program, const std::vector<VeskDesktopShortcut>& shortcuts)
{
    return GnomeCustomShortcuts::replaceOurs(entries(shortcutProgram(program), shortcuts));
}

bool VeskDesktopShortcuts::remove()
{
    return GnomeCustomShortcuts::removeOurs();
}

// A verb absent from the map has no entry in GNOME, while a verb mapped to none has an entry whose
// key is missing or unreadable. Callers need both cases.
std::map<std::string, std::optional<HotKey>> VeskDesktopShortcuts::readBack()
{
    std::map<std::string, std::optional<HotKey>> keys;
    const auto all = GnomeCustomShortcuts::read();
    if (!all)
        return keys;
    for (const auto& shortcut : *all) {
        if (!GnomeCustomShortcuts::isOurs(shortcut))
            continue;
        const std::string verb = desktopShortcutsVerbOf(shortcut);
        if (!verb.empty())
            keys[verb] = DesktopScreenshotKeys::fromGnomeAccelerator(shortcut.binding);
    }
    return keys;
}

// Compares commands and not keys, so a key the user changed in GNOME does not make an entry older.
// The command must be built just as entries() builds it, or entries written by add() would be
// reported at once.
bool VeskDesktopShortcuts::heldAreOlder(const std::string& program)
{
    const auto all = GnomeCustomShortcuts::read();
    if (!all)
        return false;
    const auto offered = verbs();
    const std::string current = shortcutProgram(program);
    for (const auto& shortcut : *all) {
        if (!GnomeCustomShortcuts::isOurs(shortcut))
            continue;
        const std::string verb = desktopShortcutsVerbOf(shortcut);
        const auto found = std::find_if(offered.begin(), offered.end(), [&](const auto& known) { return known.verb == verb; });
        if (found == offered.end())
            return true;
        std::vector<std::string> command { current };
        command.insert(command.end(), found->arguments.begin(), found->arguments.end());
        if (shortcut.command != GnomeCustomShortcuts::commandLine(command))
            return true;
    }
    return false;
}

// Bindings that do not translate to a HotKey are skipped, so a clash with one of them goes
// unreported.
std::vector<HotKey> VeskDesktopShortcuts::keysHeldByOthers()
{
    std::vector<HotKey> keys;
    const auto all = GnomeCustomShortcuts::read();
    if (!all)
        return keys;
    for (const auto& shortcut : *all)
        if (!GnomeCustomShortcuts::isOurs(shortcut))
            if (const auto key = DesktopScreenshotKeys::fromGnomeAccelerator(shortcut.binding))
                keys.push_back(*key);
    return keys;
}

}
