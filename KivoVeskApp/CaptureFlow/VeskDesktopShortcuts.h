#pragma once

#include "KivoInteraction/HotKey.h"
#include "KivoVesk/Capture/CaptureMode.h"
#include "KivoVeskApp/CaptureFlow/GnomeCustomShortcuts.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

class DesktopSession;

// One of the app's shortcuts as the desktop would run it: the command-line
// verb the running app already takes ("capture area"), its title, and the
// user's key for it (none: the user turned the shortcut off).
struct VeskDesktopShortcut {
    std::string verb;                   // "capture-area", "record"
    std::vector<std::string> arguments; // after the program: {"capture", "area"}
    std::string title;                  // "Capture Area"
    std::optional<HotKey> key;
};

// The app's shortcuts handed to a GNOME Wayland desktop, where no client may
// take global keys and GNOME has no shortcuts portal: they become GNOME's own
// custom shortcuts that start `kivo-vesk capture area` and the other verbs,
// which reach the running app as any second start does. Written only when the
// user presses the offer's button; read back, so what the app shows is what
// GNOME really holds (the user may change the keys in GNOME's Settings).
class VeskDesktopShortcuts {
public:
    // The verbs offered, in the order of the settings' rows.
    static std::vector<VeskDesktopShortcut> verbs();
    // The verbs with the user's keys: a capture mode's from `captureKey`, the
    // others' (record, stop) from `otherKey` (none: no key).
    static std::vector<VeskDesktopShortcut> withKeys(const std::function<std::optional<HotKey>(CaptureMode)>& captureKey,
        const std::function<std::optional<HotKey>(const std::string& verb)>& otherKey);
    // The capture mode of a "capture-MODE" verb; none for the others.
    static std::optional<CaptureMode> captureModeOf(const std::string& verb);

    // Whether to offer them: a Wayland session on GNOME with GNOME's schemas
    // installed, and no global shortcuts portal (which the app would use; asked
    // last, as it is a call on the bus).
    static bool isOffered(const DesktopSession& session);

    // GNOME's entries for the shortcuts that have a key GNOME can name;
    // `program` is the app's own path, as the desktop will start it.
    static std::vector<GnomeCustomShortcut> entries(const std::string& program, const std::vector<VeskDesktopShortcut>& shortcuts);

    // The program GNOME's shortcuts start for the app at `program`: the small
    // sender installed beside it (kivo-vesk-send) when there is one, as it
    // hands the verb to the running app without the full program's start;
    // the program itself otherwise. Entries written by an older version
    // (naming the program) go on working: it hands the verb on all the same.
    static std::string shortcutProgram(const std::string& program);

    // Writes the entries for the program's shortcut program (replacing ours,
    // keeping the user's); false when GNOME's settings refused them.
    static bool add(const std::string& program, const std::vector<VeskDesktopShortcut>& shortcuts);
    static bool remove();

    // Ours as GNOME holds them now, by verb: the key GNOME binds (none when
    // the entry has no key, or one the app cannot name). Empty when GNOME's
    // schemas are missing or none of ours is there.
    static std::map<std::string, std::optional<HotKey>> readBack();
    // Whether ours in GNOME are of an older kind than add() writes now for
    // `program`: one starts another program than shortcutProgram(program)
    // (an older version named the app itself) or a verb this version does
    // not offer. False when none of ours is there.
    static bool heldAreOlder(const std::string& program);
    // Keys that other custom shortcuts of the user hold, which ours would collide with.
    static std::vector<HotKey> keysHeldByOthers();
};

}
