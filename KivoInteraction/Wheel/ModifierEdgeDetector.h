#pragma once

#include "KivoCore/Family/ShortcutMapping.h"
#include "KivoCore/Jobs/OperationDescriptor.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace kivo {

// The four modifier keys that take part in a tap, as flag bits. On this desktop
// Command is Ctrl, Option is Alt and Control is the Super key; every other
// state bit (Caps Lock, Num Lock, buttons) is masked off first.
namespace ModifierFlag {
inline constexpr std::uint32_t shift = 0x20000;
inline constexpr std::uint32_t control = 0x40000;
inline constexpr std::uint32_t option = 0x80000;
inline constexpr std::uint32_t command = 0x100000;
inline constexpr std::uint32_t mask = 0x1E0000;
std::uint32_t of(ShortcutModifier modifier);
}

// Recognises a lone tap of one modifier key (pressed from nothing held and
// released within half a second, no other key typed anywhere meanwhile) and
// names the kind of operations it asks for through the shortcut mapping.
class ModifierEdgeDetector {
public:
    static constexpr double tapWindow = 0.5;

    // `now` in seconds; `keyDownCount` counts key presses system-wide.
    ModifierEdgeDetector(std::function<double()> now, std::function<std::uint32_t()> keyDownCount);

    // Feed the current flags; a kind only at the moment a tap completes.
    // `mapping` is asked only then, so a changed setting counts at the next tap.
    std::optional<OperationKind> update(std::uint32_t flags, std::optional<OperationKind> shownKind,
        const std::function<ShortcutMapping()>& mapping);
    void cancelTap() { m_armed.reset(); }
    void clear() { m_held = 0; m_armed.reset(); }

    std::uint32_t held() const { return m_held; }
    bool isArmed() const { return m_armed.has_value(); }

private:
    struct Armed {
        std::uint32_t modifier;
        double startedAt;
        std::uint32_t keyDownCount;
    };
    std::function<double()> m_now;
    std::function<std::uint32_t()> m_keyDownCount;
    std::uint32_t m_held = 0;
    std::optional<Armed> m_armed;
};

}
