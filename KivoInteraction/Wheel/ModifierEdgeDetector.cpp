/*
 * Follows the held modifiers from one update to the next and arms when a single one goes down from
 * nothing. The release back to nothing then completes the tap, if time and key count allow it, and
 * the mapping turns the key into a kind.
 */
#include "KivoInteraction/Wheel/ModifierEdgeDetector.h"

namespace kivo {

std::uint32_t ModifierFlag::of(ShortcutModifier modifier)
{
    switch (modifier) {
    case ShortcutModifier::shift: return shift;
    case ShortcutModifier::option: return option;
    case ShortcutModifier::command: return command;
    }
    // Zero matches no armed modifier, since arming needs exactly one flag.
    return 0;
}

ModifierEdgeDetector::ModifierEdgeDetector(std::function<double()> now, std::function<std::uint32_t()> keyDownCount)
    : m_now(std::move(now)), m_keyDownCount(std::move(keyDownCount))
{
}

static bool modifierEdgeIsSingleFlag(std::uint32_t flags)
{
    return flags == ModifierFlag::shift || flags == ModifierFlag::control || flags == ModifierFlag::option
        || flags == ModifierFlag::command;
}

std::optional<OperationKind> ModifierEdgeDetector::update(std::uint32_t flags, std::optional<OperationKind> shownKind,
    const std::function<ShortcutMapping()>& mapping)
{
    const std::uint32_t masked = flags & ModifierFlag::mask;
    if (masked == m_held)
        return std::nullopt;
    const std::uint32_t previous = m_held;
    m_held = masked;
    // Requiring nothing held before rules out the end of a combination: Shift, then Shift and
    // Option, then Shift alone does not arm again.
    if (modifierEdgeIsSingleFlag(masked) && previous == 0) {
        m_armed = Armed { masked, m_now(), m_keyDownCount() };
        return std::nullopt;
    }
    if (masked != 0) {
        // A second modifier spoils the tap until all are released.
        m_armed.reset();
        return std::nullopt;
    }
    // Copied and cleared first, so each early return below leaves the detector disarmed.
    const std::optional<Armed> armed = m_armed;
    m_armed.reset();
    if (!armed)
        return std::nullopt;
    // Pressed at 10.0, a release at 10.4 counts and one at 10.6 does not.
    if (m_now() - armed->startedAt > tapWindow)
        return std::nullopt;
    if (m_keyDownCount() != armed->keyDownCount)
        return std::nullopt;
    const ShortcutMapping current = mapping();
    if (armed->modifier == ModifierFlag::of(current.convert))
        return OperationKind::convert;
    // Tapping the tools key while tools are shown switches to actions, and the next tap switches
    // back. When both settings name the same key, convert wins.
    if (armed->modifier == ModifierFlag::of(current.tools))
        return shownKind == OperationKind::tool ? OperationKind::action : OperationKind::tool;
    return std::nullopt;
}

}
