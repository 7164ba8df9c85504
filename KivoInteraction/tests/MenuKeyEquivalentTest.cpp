#include "KivoInteraction/MenuKeyEquivalent.h"

#include <gtest/gtest.h>

#include <map>

using kivo::HotKey;
using kivo::MenuKeyEquivalent;
using kivo::menuKeyEquivalent;

namespace {

// A layout as a table of what each key code types.
kivo::MenuKeyTranslation layout(std::map<std::uint32_t, std::u16string> typed)
{
    return [typed = std::move(typed)](std::uint32_t code) -> std::optional<std::u16string> {
        const auto found = typed.find(code);
        if (found == typed.end())
            return std::nullopt;
        return found->second;
    };
}

constexpr std::uint32_t cmd = HotKey::commandBit, shift = HotKey::shiftBit, opt = HotKey::optionBit,
                        ctrl = HotKey::controlBit;
constexpr std::uint32_t cmdFlag = MenuKeyEquivalent::commandFlag, shiftFlag = MenuKeyEquivalent::shiftFlag,
                        optFlag = MenuKeyEquivalent::optionFlag, ctrlFlag = MenuKeyEquivalent::controlFlag;

}

TEST(MenuKeyEquivalent, TableOfHotKeysAndTheirMenuCharacters)
{
    // Key 10 types "<" here (the ISO key left of 1); key 0 types an upper-case A;
    // key 1 types two units, key 2 nothing, key 3 a control character, key 4 a
    // format character.
    const auto us = layout({ { 21, u"4" }, { 0, u"A" }, { 10, u"<" }, { 1, u"ss" }, { 2, u"" }, { 3, u"\u0007" },
        { 4, u"\u200B" }, { 36, u"x" } });
    struct Case {
        HotKey key;
        std::optional<MenuKeyEquivalent> expected;
    };
    const Case cases[] = {
        { { 21, cmd | shift }, MenuKeyEquivalent { u'4', cmdFlag | shiftFlag } },
        { { 96, ctrl | opt | cmd | shift }, MenuKeyEquivalent { 0xF708, ctrlFlag | optFlag | cmdFlag | shiftFlag } },
        { { 36, cmd }, MenuKeyEquivalent { 0x000D, cmdFlag } }, // the fixed table beats the layout
        { { 49, opt }, MenuKeyEquivalent { u' ', optFlag } },
        { { 76, cmd }, MenuKeyEquivalent { 0x0003, cmdFlag } },
        { { 122, 0 }, MenuKeyEquivalent { 0xF704, 0 } }, // F1
        { { 90, 0 }, MenuKeyEquivalent { 0xF717, 0 } }, // F20
        { { 121, cmd }, MenuKeyEquivalent { 0xF72D, cmdFlag } }, // Page Down
        { { 21, 0 }, MenuKeyEquivalent { u'4', 0 } }, // no modifiers: still a key equivalent
        { { 0, cmd }, MenuKeyEquivalent { u'a', cmdFlag } }, // upper case is lowered
        { { 10, cmd }, MenuKeyEquivalent { u'<', cmdFlag } }, // whatever the layout types there
        { { 21, cmd | 0x400 }, std::nullopt }, // Caps Lock bit
        { { 36, cmd | 0x400 }, std::nullopt },
        { { 128, 0 }, std::nullopt },
        { { 0x10001, cmd }, std::nullopt }, // our own Print code
        { { 1, cmd }, std::nullopt },
        { { 2, cmd }, std::nullopt },
        { { 3, cmd }, std::nullopt },
        { { 4, cmd }, std::nullopt },
        { { 5, cmd }, std::nullopt }, // the layout types nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(menuKeyEquivalent(c.key, us), c.expected) << c.key.keyCode << "/" << c.key.modifiers;
}

TEST(MenuKeyEquivalent, QtKeySequenceNamesTheSameShortcut)
{
    struct Case {
        MenuKeyEquivalent equivalent;
        const char* text;
    };
    const Case cases[] = {
        { { u'4', cmdFlag | shiftFlag }, "Ctrl+Shift+4" },
        { { u'a', cmdFlag | optFlag }, "Ctrl+Alt+A" },
        { { 0xF708, ctrlFlag }, "Meta+F5" },
        { { 0x000D, cmdFlag }, "Ctrl+Return" },
        { { 0x0003, 0 }, "Enter" },
        { { 0xF700, shiftFlag }, "Shift+Up" },
        { { u' ', optFlag }, "Alt+Space" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.equivalent.keySequence().toString(QKeySequence::PortableText).toStdString(), c.text);
}

TEST(MenuKeyEquivalent, WithoutADisplayTheKeyTableIsTheLayout)
{
    EXPECT_EQ(kivo::keyboardLayoutCharacter(21), std::optional<std::u16string>(u"4"));
    EXPECT_EQ(kivo::keyboardLayoutCharacter(0), std::optional<std::u16string>(u"a"));
    EXPECT_EQ(kivo::keyboardLayoutCharacter(128), std::nullopt);
    EXPECT_EQ(kivo::keyboardLayoutCharacter(96), std::nullopt); // F5 types no character
}

TEST(CaptureModeTitle, EachModeHasItsEnglishTitle)
{
    EXPECT_EQ(kivo::captureModeTitle(kivo::CaptureMode::area), "Capture Area");
    EXPECT_EQ(kivo::captureModeTitle(kivo::CaptureMode::window), "Capture Window");
    EXPECT_EQ(kivo::captureModeTitle(kivo::CaptureMode::fullscreen), "Capture Fullscreen");
    EXPECT_EQ(kivo::captureModeTitle(kivo::CaptureMode::scrolling), "Capture Scrolling");
}
