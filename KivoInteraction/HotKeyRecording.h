#pragma once

#include "KivoInteraction/HotKey.h"

#include <cstdint>
#include <optional>

namespace kivo {

// What the shortcut recorder makes of one key press while it records.
struct HotKeyRecording {
    enum class Outcome {
        cancelled, // Escape, with or without modifiers
        waiting,   // a modifier alone: the key is still to come
        refused,   // no Ctrl, Alt or Super held, or a key the table cannot name
        recorded,  // `key` holds the combination
    };
    Outcome outcome = Outcome::waiting;
    std::optional<HotKey> key;

    // From a key event: Qt's key and modifiers and the X key code of the key
    // (0 when unknown). The key is named by the symbol the key carries without
    // Shift (Ctrl+Shift+4 is the 4 key, not "$"), through the key table, so a
    // recorded combination is the one the grab listens to.
    static HotKeyRecording fromKeyPress(int qtKey, int qtModifiers, std::uint32_t xKeyCode);
};

}
