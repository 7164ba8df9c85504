#pragma once

#include "KivoInteraction/HotKey.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kivo {

// A hot key as a desktop writes its own key bindings. Both name the key by its
// X key symbol ("4", "equal", "space", "Print"); empty for a key that has none.
namespace HotKeyTriggerText {

// GNOME's accelerators, as its keyboard settings store them: "<Primary><Shift>4".
std::string gnomeAccelerator(const HotKey& key);
// The key code of a key named by its X key symbol as both desktops write it
// ("4", "equal", "space", "Print", "A" or "a"); none for a key the table lacks.
std::optional<std::uint32_t> keyCodeOfName(const std::string& name);
// The GlobalShortcuts portal's preferred triggers: "CTRL+SHIFT+4", "LOGO+Print".
std::string portalTrigger(const HotKey& key);

}

}
