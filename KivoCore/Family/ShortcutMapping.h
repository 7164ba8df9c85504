#pragma once

#include "KivoCore/Jobs/OperationDescriptor.h"

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The lone modifier keys that summon the wheel while files are dragged. The
// names are the family's stored ones (Command is Ctrl, Option is Alt here).
enum class ShortcutModifier { shift, option, command };
enum class ShortcutRole { convert, tools };

std::string_view rawValue(ShortcutModifier modifier);
std::optional<ShortcutModifier> shortcutModifierFromRawValue(std::string_view raw);
// The key as Linux names it: Shift, Alt (option), Ctrl (command).
std::string_view symbol(ShortcutModifier modifier);
std::string_view title(ShortcutModifier modifier); // the same words

// Which modifier opens the convert operations and which the tools (tapped
// again: the file actions). The two always differ.
struct ShortcutMapping {
    ShortcutModifier convert = ShortcutModifier::shift;
    ShortcutModifier tools = ShortcutModifier::command;

    static std::optional<ShortcutMapping> make(ShortcutModifier convert, ShortcutModifier tools);
    static ShortcutMapping defaultMapping() { return {}; }

    std::string convertLabel() const;
    std::string toolsLabel() const;
    std::string actionsHint() const;
    std::string hint() const;
    std::string label(OperationKind kind) const;

    bool operator==(const ShortcutMapping&) const = default;
};

}
