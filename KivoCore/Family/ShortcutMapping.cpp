/*
 * Decides which modifier key stands for the convert operations and which for the tools, words the
 * labels that name these keys, and keeps the choice in the preferences. Reading checks the stored
 * names and falls back to the default pair as a whole. A change is tested against the current
 * pair, stored, and then announced to the observers, whose list is shared by all KivoPreferences
 * objects and guarded by a mutex.
 */
#include "KivoCore/Family/ShortcutMapping.h"

#include "KivoCore/KivoCoreStrings.h"
#include "KivoCore/KivoPreferences.h"
#include "Platform/Defaults.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>

namespace kivo {

namespace {

constexpr const char* shortcutsKey = "kivo.shortcuts";

// Ids only go up and the map is sorted by them, so observers are called in the order they were
// registered.
struct ShortcutObservers {
    std::mutex mutex;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::function<void()>> observers;

    static ShortcutObservers& shared()
    {
        static ShortcutObservers instance;
        return instance;
    }
    void post()
    {
        // The observers are called on a copy, after the lock is released: one that adds or removes
        // an observer would otherwise block on the mutex its own thread holds. An observer removed
        // during a post may therefore still be called once.
        std::map<std::uint64_t, std::function<void()>> copy;
        {
            std::lock_guard lock(mutex);
            copy = observers;
        }
        for (auto& [id, observer] : copy)
            observer();
    }
};

std::string text(std::string_view view)
{
    return std::string(view);
}

}

std::string_view rawValue(ShortcutModifier modifier)
{
    switch (modifier) {
    case ShortcutModifier::shift: return "shift";
    case ShortcutModifier::option: return "option";
    case ShortcutModifier::command: return "command";
    }
    return "shift";
}

std::optional<ShortcutModifier> shortcutModifierFromRawValue(std::string_view raw)
{
    // Matching is exact, so "Shift" is not found. A new modifier has to be added to this list as
    // well as to rawValue().
    for (ShortcutModifier modifier : { ShortcutModifier::shift, ShortcutModifier::option, ShortcutModifier::command }) {
        if (rawValue(modifier) == raw)
            return modifier;
    }
    return std::nullopt;
}

// Linux keyboards and desktops name the keys in words; the Mac glyphs
// (⇧ ⌥ ⌘) mean nothing on them. Option is the Alt key, Command the Ctrl key.
std::string_view symbol(ShortcutModifier modifier)
{
    switch (modifier) {
    case ShortcutModifier::shift: return "Shift";
    case ShortcutModifier::option: return "Alt";
    case ShortcutModifier::command: return "Ctrl";
    }
    return "";
}

std::string_view title(ShortcutModifier modifier)
{
    return symbol(modifier);
}

// The checked way to build a mapping. The struct can also be filled directly, and then the caller
// must keep the two keys different.
std::optional<ShortcutMapping> ShortcutMapping::make(ShortcutModifier convert, ShortcutModifier tools)
{
    if (convert == tools)
        return std::nullopt;
    return ShortcutMapping { convert, tools };
}

std::string ShortcutMapping::convertLabel() const
{
    return coreLocalizedFormat("%@ Convert", { text(symbol(convert)) });
}

std::string ShortcutMapping::toolsLabel() const
{
    return coreLocalizedFormat("%@ Tools", { text(symbol(tools)) });
}

std::string ShortcutMapping::actionsHint() const
{
    return coreLocalizedFormat("Tap %@ again for file actions", { text(symbol(tools)) });
}

std::string ShortcutMapping::hint() const
{
    // The format supplies the full stop after the inner hint, so actionsHint() has none.
    // Untranslated, the default mapping reads "Drag files and tap Shift or Ctrl. Tap Ctrl again
    // for file actions."
    return coreLocalizedFormat("Drag files and tap %@ or %@. %@.", { text(symbol(convert)), text(symbol(tools)), actionsHint() });
}

std::string ShortcutMapping::label(OperationKind kind) const
{
    switch (kind) {
    case OperationKind::convert: return coreLocalizedFormat("Convert %@", { text(symbol(convert)) });
    case OperationKind::tool: return coreLocalizedFormat("Tools %@", { text(symbol(tools)) });
    // The file actions have no key of their own: they are a second tap on the tools key, so that
    // key is shown.
    case OperationKind::action: return coreLocalizedFormat("Actions %@", { text(symbol(tools)) });
    }
    return {};
}

ShortcutMapping KivoPreferences::shortcuts() const
{
    std::optional<nlohmann::json> stored = defaults().dictionaryValue(shortcutsKey);
    if (!stored)
        return ShortcutMapping::defaultMapping();
    // A missing entry, one that is not a string and an unknown name all come out as nothing.
    auto modifier = [&](const char* key) -> std::optional<ShortcutModifier> {
        auto found = stored->find(key);
        if (found == stored->end() || !found->is_string())
            return std::nullopt;
        return shortcutModifierFromRawValue(found->get<std::string>());
    };
    std::optional<ShortcutModifier> convert = modifier("convert");
    std::optional<ShortcutModifier> tools = modifier("tools");
    // One bad half discards both. Keeping the good half could clash with a default: a stored
    // convert of "command" beside the default tools key would give Ctrl twice.
    if (!convert || !tools)
        return ShortcutMapping::defaultMapping();
    return ShortcutMapping::make(*convert, *tools).value_or(ShortcutMapping::defaultMapping());
}

bool KivoPreferences::setModifier(ShortcutModifier modifier, ShortcutRole role)
{
    ShortcutMapping current = shortcuts();
    ShortcutMapping candidate = current;
    (role == ShortcutRole::convert ? candidate.convert : candidate.tools) = modifier;
    // A clash is refused, not resolved by swapping. Exchanging Shift and Ctrl takes three calls:
    // convert to option, tools to shift, convert to command.
    if (candidate.convert == candidate.tools)
        return false;
    // Choosing the key already in use succeeds without a write and without waking the observers.
    if (candidate == current)
        return true;
    setShortcuts(text(kivo::rawValue(candidate.convert)), text(kivo::rawValue(candidate.tools)));
    return true;
}

// The names are stored unchecked; a pair that shortcuts() cannot accept reads back as the default.
// The write comes before the post so that observers reading the preferences find the new pair.
void KivoPreferences::setShortcuts(const std::string& convert, const std::string& tools)
{
    defaults().set(shortcutsKey, { { "convert", convert }, { "tools", tools } });
    ShortcutObservers::shared().post();
}

std::uint64_t KivoPreferences::observeShortcuts(std::function<void()> observer)
{
    auto& shared = ShortcutObservers::shared();
    std::lock_guard lock(shared.mutex);
    std::uint64_t id = shared.nextId++;
    shared.observers.emplace(id, std::move(observer));
    return id;
}

void KivoPreferences::removeShortcutsObserver(std::uint64_t id)
{
    auto& shared = ShortcutObservers::shared();
    std::lock_guard lock(shared.mutex);
    // Erasing an id that is not registered does nothing, so removing twice is harmless.
    shared.observers.erase(id);
}

}
