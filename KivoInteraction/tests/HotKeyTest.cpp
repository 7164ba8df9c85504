/*
 * Checks the three forms a HotKey is converted between: its stored JSON, its display text and Qt's
 * key with modifiers. Reading JSON or a Qt key yields an empty optional when the input cannot be a
 * hot key, and the tests pin down which inputs those are.
 */
#include "KivoInteraction/HotKey.h"
#include "KivoInteraction/HotKeyKeys.h"

#include <QtCore/Qt>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using kivo::HotKey;

TEST(HotKeyCoding, StoredFormReadsByMemberNameAndRejectsBadValues)
{
    EXPECT_EQ(HotKey::fromJsonText(R"({"keyCode":21,"modifiers":768})"), (HotKey { 21, 768 }));
    // Members are found by name, so their order does not matter, and an unknown member such as
    // "extra" is ignored.
    EXPECT_EQ(HotKey::fromJsonText(R"({"modifiers":768,"keyCode":21})"), (HotKey { 21, 768 }));
    EXPECT_EQ(HotKey::fromJsonText(R"({"keyCode":20,"modifiers":768,"extra":true})"), (HotKey { 20, 768 }));
    // The rejected texts are a missing member, a negative number, 4294967296 (one past the largest
    // 32-bit unsigned value), a string, a fraction, an array and text that is not JSON.
    for (const char* bad : { R"({"keyCode":20})", R"({"keyCode":-1,"modifiers":768})",
             R"({"keyCode":4294967296,"modifiers":0})", R"({"keyCode":"21","modifiers":768})",
             R"({"keyCode":2.5,"modifiers":768})", "[21,768]", "not json" })
        EXPECT_FALSE(HotKey::fromJsonText(bad).has_value()) << bad;
    EXPECT_EQ((HotKey { 21, 768 }).toJson().dump(), R"({"keyCode":21,"modifiers":768})");
    EXPECT_EQ(HotKey::fromJson((HotKey { kivo::HotKeyKeys::printKeyCode, 0 }).toJson()),
        (HotKey { kivo::HotKeyKeys::printKeyCode, 0 }));
}

TEST(HotKeyCoding, WholeDecimalsReadAsIntegersAndDeepNestingIsRefused)
{
    // Written so by an earlier settings restore: the same key.
    EXPECT_EQ(HotKey::fromJsonText(R"({"keyCode":49.0,"modifiers":256.0})"), (HotKey { 49, 256 }));
    // 70 arrays inside the object make 71 levels and must be refused; the shallow text below has
    // 11 and is read normally, with its extra member ignored.
    const std::string nested = std::string(R"({"keyCode":1,"modifiers":2,"x":)") + std::string(70, '[') + std::string(70, ']') + "}";
    const std::string shallow = std::string(R"({"keyCode":1,"modifiers":2,"x":)") + std::string(10, '[') + std::string(10, ']') + "}";
    // 1e300 has no fractional part, so a test for whole numbers alone would let it through; its
    // range has to be checked as well, on both sides of zero.
    for (const std::string& bad : { nested, std::string(R"({"keyCode":1e300,"modifiers":0})"), std::string(R"({"keyCode":-1e300,"modifiers":0})") })
        EXPECT_FALSE(HotKey::fromJsonText(bad).has_value()) << bad.substr(0, 40);
    EXPECT_EQ(HotKey::fromJsonText(shallow), (HotKey { 1, 2 }));
}

TEST(HotKeyText, DisplayTextIsQtsNativeShortcutText)
{
    struct Case {
        HotKey key;
        const char* text;
    };
    // Modifier values add up: 0x1100 is 0x1000 (Meta) plus 0x100 (Ctrl), and 0x300 is 0x100 plus
    // 0x200 (Shift). Codes 10 and 115 show as "Key" and their number.
    const Case cases[] = {
        { { 21, 0x300 }, "Ctrl+Shift+4" },
        { { 20, 0x300 }, "Ctrl+Shift+3" },
        { { 49, 0x1100 }, "Meta+Ctrl+Space" },
        { { 10, 0x100 }, "Ctrl+Key 10" },
        { { 115, 0x100 }, "Ctrl+Key 115" },
        { { 90, 0 }, "F20" },
        { { 0, 0x800 }, "Alt+A" },
        { { kivo::HotKeyKeys::printKeyCode, 0 }, "Print" },
        { { kivo::HotKeyKeys::pauseKeyCode, 0x200 }, "Shift+Pause" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.key.displayString(), c.text) << c.key.keyCode << "/" << c.key.modifiers;
}

TEST(HotKeyText, RecorderMapsQtKeysBackAndDropsLockAndKeypadStates)
{
    // Ctrl gives 256 and Shift 512, together 768. The keypad flag in the next check adds nothing
    // to that.
    EXPECT_EQ(HotKey::fromQtKey(Qt::Key_4, Qt::ControlModifier | Qt::ShiftModifier), (HotKey { 21, 768 }));
    EXPECT_EQ(HotKey::fromQtKey(Qt::Key_4, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier),
        (HotKey { 21, 768 }));
    EXPECT_EQ(HotKey::fromQtKey(Qt::Key_Print, Qt::MetaModifier | Qt::AltModifier),
        (HotKey { kivo::HotKeyKeys::printKeyCode, HotKey::controlBit | HotKey::optionBit }));
    EXPECT_FALSE(HotKey::fromQtKey(Qt::Key_VolumeUp, 0).has_value());
    // Every key the table knows maps back to its own code.
    for (std::uint32_t code = 0; code < 130; ++code)
        if (const auto info = kivo::HotKeyKeys::byKeyCode(code))
            EXPECT_EQ(HotKey::fromQtKey(info->qtKey, 0)->keyCode, code);
}
