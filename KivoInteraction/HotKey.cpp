/*
 * Turns a hot key, held as a key code and modifier bits, into JSON, a Qt key combination and text,
 * and builds one from JSON or from a Qt key. The key table links key codes to Qt's keys; a key it
 * lacks can't be made from Qt, has no combination and is shown by its number. A failed read gives
 * nullopt, not a half-filled key.
 */
#include "KivoInteraction/HotKey.h"

#include "KivoInteraction/HotKeyKeys.h"
#include "Platform/BoundedJson.h"
#include "Platform/Localization.h"

#include <QtGui/QKeySequence>
#include <nlohmann/json.hpp>

#include <limits>

namespace kivo {

namespace {

// A whole number in range; 49.0 counts as 49 (a settings restore once wrote
// the hot key's numbers that way).
std::optional<std::uint32_t> hotKeyMember(const nlohmann::json& object, const char* name)
{
    const auto member = object.find(name);
    if (member == object.end())
        return std::nullopt;
    const auto value = exactInt64(*member);
    // Checked before the cast, which would wrap: 4294967296 would become 0. The highest value
    // taken is 4294967295, and -1 is refused.
    if (!value || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// Command maps to Qt's Control and control to Meta, not name to name. fromQtKey holds the reverse
// mapping, so change both together. Bits other than these four are dropped.
int qtModifiersOf(std::uint32_t modifiers)
{
    int qt = 0;
    if (modifiers & HotKey::commandBit)
        qt |= Qt::ControlModifier;
    if (modifiers & HotKey::shiftBit)
        qt |= Qt::ShiftModifier;
    if (modifiers & HotKey::optionBit)
        qt |= Qt::AltModifier;
    if (modifiers & HotKey::controlBit)
        qt |= Qt::MetaModifier;
    return qt;
}

}

nlohmann::json HotKey::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    object["keyCode"] = keyCode;
    object["modifiers"] = modifiers;
    return object;
}

std::optional<HotKey> HotKey::fromJson(const nlohmann::json& object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto keyCode = hotKeyMember(object, "keyCode");
    const auto modifiers = hotKeyMember(object, "modifiers");
    if (!keyCode || !modifiers)
        return std::nullopt;
    return HotKey { *keyCode, *modifiers };
}

std::optional<HotKey> HotKey::fromJsonText(const std::string& text)
{
    // Stored preferences may have been written by anyone: nesting stays bounded.
    const auto object = parseBoundedJsonOrDiscarded(text);
    if (object.is_discarded())
        return std::nullopt;
    return fromJson(object);
}

int HotKey::qtCombination() const
{
    const auto info = HotKeyKeys::byKeyCode(keyCode);
    // 0 stands for no combination, even when modifiers are set.
    if (!info)
        return 0;
    return info->qtKey | qtModifiersOf(modifiers);
}

std::string HotKey::keyName(std::uint32_t keyCode)
{
    const auto info = HotKeyKeys::byKeyCode(keyCode);
    if (!info || !info->named) {
        // Also reached by a key the table knows but does not mark as named. A translation without
        // the placeholder is returned without the number.
        auto text = localized("KivoInteraction", "Key %lld");
        const auto placeholder = text.find("%lld");
        if (placeholder != std::string::npos)
            text.replace(placeholder, 4, std::to_string(static_cast<long long>(keyCode)));
        return text;
    }
    return QKeySequence(info->qtKey).toString(QKeySequence::NativeText).toStdString();
}

std::string HotKey::displayString() const
{
    const auto info = HotKeyKeys::byKeyCode(keyCode);
    if (info && info->named)
        return QKeySequence(qtCombination()).toString(QKeySequence::NativeText).toStdString();
    // Qt names no key here: its modifier text (which ends in "+") before our key name.
    std::string prefix;
    if (const int mods = qtModifiersOf(modifiers)) {
        // Key_A is borrowed to make Qt write the modifiers: Ctrl and Shift give "Ctrl+Shift+A",
        // the A goes, and "Ctrl+Shift+" is put before a name such as "Key 200".
        prefix = QKeySequence(mods | Qt::Key_A).toString(QKeySequence::NativeText).toStdString();
        prefix.pop_back(); // the "A"
    }
    return prefix + keyName(keyCode);
}

std::optional<HotKey> HotKey::fromQtKey(int qtKey, int qtModifiers)
{
    const auto info = HotKeyKeys::byQtKey(qtKey);
    if (!info)
        return std::nullopt;
    // Qt flags other than the four below, such as the keypad's, are left out of the hot key.
    std::uint32_t modifiers = 0;
    if (qtModifiers & Qt::ControlModifier)
        modifiers |= commandBit;
    if (qtModifiers & Qt::ShiftModifier)
        modifiers |= shiftBit;
    if (qtModifiers & Qt::AltModifier)
        modifiers |= optionBit;
    if (qtModifiers & Qt::MetaModifier)
        modifiers |= controlBit;
    return HotKey { info->keyCode, modifiers };
}

}
