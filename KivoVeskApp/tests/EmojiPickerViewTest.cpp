/*
 * Tests the emoji picker, the catalog that parses and searches emoji data, and the character
 * palette that shows a catalog. Picker and palette report a choice through a callback, which the
 * tests append to a vector and compare. Parser, search and palette cases run on the small
 * sampleData text, so their counts can be worked out by hand. The last test joins the two widgets:
 * an emoji chosen in the palette goes into the picker's custom field and is not yet reported as
 * chosen.
 */
#include "KivoVeskApp/Canvas/EmojiPickerButton.h"
#include "KivoVeskApp/Canvas/EmojiPickerView.h"
#include "KivoVeskApp/Canvas/VeskCharacterPalette.h"
#include "KivoVeskApp/Canvas/VeskEmojiCatalog.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace kivo::test {
namespace {

using ::testing::ElementsAre;

// Expected emoji are spelled as code points so that invisible ones, such as the variation selector
// U+FE0F, can be seen in the test.
QString codePoints(std::u32string_view points)
{
    return QString::fromUcs4(points.data(), qsizetype(points.size()));
}

class EmojiPickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        picker = std::make_unique<EmojiPickerView>([this](const QString& emoji) { chosen.push_back(emoji); });
        // Puts a recorder in place of the palette, so no second window opens; it notes whether the
        // field had the focus at that moment.
        picker->setOpenCharacterPalette([this](QLineEdit& field) {
            // hasFocus() is true only in the active window. The window's own focusWidget() also
            // answers when the platform has not activated it.
            paletteOpenedWithFocus.push_back(field.hasFocus() || field.window()->focusWidget() == &field);
        });
        picker->show();
        // QApplication::focusWidget(), which the arrow key test relies on, is null without an
        // active window.
        QApplication::setActiveWindow(picker.get());
    }

    std::unique_ptr<EmojiPickerView> picker;
    std::vector<QString> chosen;
    std::vector<bool> paletteOpenedWithFocus;
};

TEST_F(EmojiPickerTest, GridHoldsTheFortyEntriesInEightColumns)
{
    const auto& list = EmojiPickerView::emojis();
    // The set drops duplicates, so a repeated emoji among the forty would make the count fall
    // short.
    EXPECT_EQ(std::set<QString>(list.begin(), list.end()).size(), 40u);
    EXPECT_EQ(list[0], codePoints(U"\U0001F44D"));
    EXPECT_EQ(list[4], codePoints(U"\u26A0\uFE0F"));
    EXPECT_EQ(list[14], codePoints(U"\u2B50\uFE0F"));
    EXPECT_EQ(list[27], codePoints(U"\u2764\uFE0F"));
    EXPECT_EQ(list[39], codePoints(U"\u2796"));
    // Two margins of 12, eight cells of 32 and seven gaps of 4: 24 + 256 + 28 = 308. A cell and
    // its gap give the step of 36 checked below.
    EXPECT_EQ(picker->width(), 308);
    // Entry 9 starts the second row, right under entry 1.
    EXPECT_EQ(picker->cell(8)->x(), picker->cell(0)->x());
    EXPECT_EQ(picker->cell(8)->y() - picker->cell(0)->y(), 36);
    EXPECT_EQ(picker->cell(1)->x() - picker->cell(0)->x(), 36);
    EXPECT_EQ(picker->cell(0)->geometry(), QRect(12, 12, 32, 32));
    EXPECT_EQ(picker->cell(4)->accessibleName(), list[4]);
}

TEST_F(EmojiPickerTest, ClickingACellReportsExactlyThatEntry)
{
    for (int i = 0; i < 40; ++i)
        QTest::mouseClick(picker->cell(i), Qt::LeftButton);
    const auto& list = EmojiPickerView::emojis();
    EXPECT_EQ(chosen, std::vector<QString>(list.begin(), list.end()));
}

TEST_F(EmojiPickerTest, ArrowKeysMoveBetweenCellsAndReturnChooses)
{
    picker->cell(0)->setFocus(Qt::TabFocusReason);
    // Right goes from cell 0 to 1 and Down adds a row of eight: 1 + 8 = 9. The second key must go
    // to the widget that has the focus by then, not to cell 0.
    QTest::keyClick(picker->cell(0), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), picker->cell(9));
    EXPECT_TRUE(picker->cell(9)->showsFocusRing());
    // The edges hold the focus where it is.
    picker->cell(7)->setFocus(Qt::TabFocusReason);
    // Cell 7 ends the first row; Right must not wrap round to cell 8.
    QTest::keyClick(picker->cell(7), Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), picker->cell(7));
    QTest::keyClick(picker->cell(7), Qt::Key_Return);
    QTest::keyClick(picker->cell(7), Qt::Key_Space);
    EXPECT_THAT(chosen, ElementsAre(EmojiPickerView::emojis()[7], EmojiPickerView::emojis()[7]));
}

TEST_F(EmojiPickerTest, CustomRowAppearsFocusedOnMoreAndThenOpensThePalette)
{
    EXPECT_FALSE(picker->showsCustom());
    EXPECT_FALSE(picker->customRow()->isVisible());
    EXPECT_FALSE(picker->customFocused());
    const int heightBefore = picker->height();

    QTest::mouseClick(picker->moreButton(), Qt::LeftButton);
    EXPECT_TRUE(picker->showsCustom());
    EXPECT_TRUE(picker->customRow()->isVisible());
    EXPECT_TRUE(picker->customFocused());
    EXPECT_TRUE(picker->moreButton()->isVisible());
    EXPECT_TRUE(paletteOpenedWithFocus.empty()) << "the palette opens on the next turn, after the focus";
    // Runs the queued opening. The recorded true shows that the field had the focus before the
    // palette opened.
    QCoreApplication::processEvents();
    EXPECT_THAT(paletteOpenedWithFocus, ElementsAre(true));
    QCoreApplication::processEvents(); // layout
    EXPECT_GT(picker->height(), heightBefore);

    // Again: refocuses the field and opens the palette again.
    picker->cell(0)->setFocus();
    QTest::mouseClick(picker->moreButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(picker->customFocused());
    EXPECT_THAT(paletteOpenedWithFocus, ElementsAre(true, true));
}

TEST_F(EmojiPickerTest, PlaceIsEnabledOnlyWithTextAndPassesItOnAsTyped)
{
    picker->showCustom();
    QLineEdit* field = picker->customField();
    EXPECT_FALSE(picker->placeButton()->isEnabled());
    // An empty field must block both ways of placing: the disabled button ignores the click, and
    // Return in the field needs a check of its own.
    QTest::mouseClick(picker->placeButton(), Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(chosen.empty());

    QTest::keyClicks(field, "a");
    EXPECT_TRUE(picker->placeButton()->isEnabled());
    // Outer spaces, two emoji and a letter: the text is neither trimmed nor cut down to one emoji.
    field->setText("  " + codePoints(U"\U0001F680\U0001F389") + "x ");
    QTest::keyClick(field, Qt::Key_Return);
    QTest::mouseClick(picker->placeButton(), Qt::LeftButton);
    const QString typed = "  " + codePoints(U"\U0001F680\U0001F389") + "x ";
    EXPECT_THAT(chosen, ElementsAre(typed, typed));
    EXPECT_EQ(picker->customEmoji(), typed) << "placing keeps the text";

    field->setText("   ");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(chosen.back(), "   ") << "spaces are not empty";
}

// Holds one line for each thing the parser leaves out: an unqualified form, a skin tone variant, a
// Component entry, a line without fields and a code point that is not hexadecimal. Of its eleven
// lines that are not headings, six become entries.
const char* const sampleData = R"(# emoji-test.txt
# group: Smileys & Emotion

# subgroup: face-smiling
1F600                                                  ; fully-qualified     # 😀 E1.0 grinning face
1F603                                                  ; fully-qualified     # 😃 E0.6 grinning face with big eyes
263A FE0F                                              ; fully-qualified     # ☺️ E0.6 smiling face
263A                                                   ; unqualified         # ☺ E0.6 smiling face

# group: People & Body
1F44B                                                  ; fully-qualified     # 👋 E0.6 waving hand
1F44B 1F3FB                                            ; fully-qualified     # 👋🏻 E1.0 waving hand: light skin tone

# group: Component
1F3FB                                                  ; fully-qualified     # 🏻 E1.0 light skin tone

# group: Animals & Nature
1F408 200D 2B1B                                        ; fully-qualified     # 🐈‍⬛ E13.0 black cat
1F431                                                  ; fully-qualified     # 🐱 E0.6 cat face
not a line
ZZZZ ; fully-qualified # ? E1.0 broken
)";

TEST(VeskEmojiCatalog, ReadsFullyQualifiedEmojiByGroupWithoutTonesOrComponents)
{
    const auto catalog = VeskEmojiCatalog::parse(QString::fromUtf8(sampleData));
    EXPECT_EQ(catalog.groups(), QStringList({ "Smileys & Emotion", "People & Body", "Animals & Nature" }));
    std::vector<QString> names;
    for (const auto& e : catalog.entries())
        names.push_back(e.name);
    // Only the name is kept from the comment part: "# 😀 E1.0 grinning face" loses the emoji and
    // the version.
    EXPECT_THAT(names, ElementsAre("grinning face", "grinning face with big eyes", "smiling face", "waving hand",
                           "black cat", "cat face"));
    EXPECT_EQ(catalog.entries()[2].emoji, codePoints(U"\u263A\uFE0F"));
    EXPECT_EQ(catalog.entries()[4].emoji, codePoints(U"\U0001F408\u200D\u2B1B"));
    // Component has no entries left and takes no index, so Animals & Nature is group 2 and not 3.
    EXPECT_EQ(catalog.entries()[4].group, 2);
}

TEST(VeskEmojiCatalog, SearchNeedsEveryWordAndHonoursTheGroup)
{
    const auto catalog = VeskEmojiCatalog::parse(QString::fromUtf8(sampleData));
    auto names = [](const std::vector<const VeskEmojiCatalog::Entry*>& found) {
        std::vector<QString> result;
        for (auto* e : found)
            result.push_back(e->name);
        return result;
    };
    EXPECT_THAT(names(catalog.search("CAT")), ElementsAre("black cat", "cat face"));
    // Each word is looked for by itself, so "face" and "big" need not stand side by side in the
    // name.
    EXPECT_THAT(names(catalog.search("face big")), ElementsAre("grinning face with big eyes"));
    EXPECT_THAT(names(catalog.search("face", 2)), ElementsAre("cat face"));
    EXPECT_THAT(names(catalog.search(codePoints(U"\U0001F44B"))), ElementsAre("waving hand"));
    // An empty query matches everything in the group, which is the three smileys.
    EXPECT_EQ(catalog.search("", 0).size(), 3u);
    EXPECT_TRUE(catalog.search("dragon").empty());
}

TEST(VeskEmojiCatalog, SystemDataHasTheUsualGroups)
{
    const auto& catalog = VeskEmojiCatalog::shared();
    ASSERT_FALSE(catalog.isEmpty()) << VeskEmojiCatalog::systemDataPath << " (package unicode-data)";
    // The data file has ten groups, and Component is left out. The number of entries grows with
    // Unicode, so below it has just a lower bound.
    EXPECT_EQ(catalog.groups().size(), 9);
    EXPECT_EQ(catalog.groups().front(), "Smileys & Emotion");
    EXPECT_FALSE(catalog.search("thumbs up").empty());
    EXPECT_GT(catalog.entries().size(), 1500u);
}

class CharacterPaletteTest : public ::testing::Test {
protected:
    CharacterPaletteTest()
        : catalog(VeskEmojiCatalog::parse(QString::fromUtf8(sampleData)))
        , palette(catalog, [this](const QString& emoji) { typed.push_back(emoji); })
    {
        palette.show();
    }

    // The order counts: the palette is built from the catalog and its callback writes to typed, so
    // it comes last and is destroyed first.
    VeskEmojiCatalog catalog;
    std::vector<QString> typed;
    VeskCharacterPalette palette;
};

TEST_F(CharacterPaletteTest, GroupsSwitchAndSearchFiltersAcrossThem)
{
    EXPECT_EQ(palette.shown().size(), 3u);
    EXPECT_TRUE(palette.groupButton(0)->isSelectedLook());
    QTest::mouseClick(palette.groupButton(2), Qt::LeftButton);
    EXPECT_EQ(palette.group(), 2);
    EXPECT_EQ(palette.shown().size(), 2u);
    EXPECT_EQ(palette.caption(), "Animals & Nature");

    QTest::keyClicks(palette.searchField(), "face");
    // The three smileys and "cat face", although group 2 was chosen before.
    EXPECT_EQ(palette.shown().size(), 4u) << "search looks in every group";
    EXPECT_FALSE(palette.groupButton(2)->isSelectedLook());
    EXPECT_EQ(palette.caption(), "4 emoji");

    QTest::mouseClick(palette.groupButton(1), Qt::LeftButton);
    // Pressing a group ends the search. People & Body then shows one emoji, as its skin tone
    // variant was never read.
    EXPECT_TRUE(palette.query().isEmpty());
    EXPECT_EQ(palette.shown().size(), 1u);
}

TEST_F(CharacterPaletteTest, ClickingACellOrReturnInTheSearchTypesTheEmoji)
{
    palette.setGroup(2);
    const QPoint second = palette.cellRect(1).center();
    // Hovering puts the entry's name in the caption with a capital: "cat face" becomes "Cat face".
    QTest::mouseMove(palette.grid(), second);
    EXPECT_EQ(palette.caption(), "Cat face");
    QTest::mouseClick(palette.grid(), Qt::LeftButton, {}, second);
    QTest::keyClicks(palette.searchField(), "wav");
    // Return takes the first match. "wav" finds the waving hand of group 1 while group 2 is still
    // the chosen one.
    QTest::keyClick(palette.searchField(), Qt::Key_Return);
    EXPECT_THAT(typed, ElementsAre(codePoints(U"\U0001F431"), codePoints(U"\U0001F44B")));
    palette.setQuery("dragon");
    // Without a match Return types nothing, so the count stays at two.
    QTest::keyClick(palette.searchField(), Qt::Key_Return);
    EXPECT_EQ(typed.size(), 2u);
}

TEST(EmojiPickerDefaultPalette, TypesTheChosenEmojiIntoTheCustomField)
{
    std::vector<QString> chosen;
    EmojiPickerView picker([&](const QString& e) { chosen.push_back(e); });
    picker.show();
    picker.showCustom();
    QCoreApplication::processEvents();
    // No opener was set on this picker, so it makes its own palette: a child object, yet a window
    // of its own.
    auto palettes = picker.findChildren<VeskCharacterPalette*>();
    ASSERT_EQ(palettes.size(), 1);
    VeskCharacterPalette* palette = palettes.front();
    EXPECT_TRUE(palette->isWindow());
    palette->setQuery("rocket");
    // Stops the test before choose(0) could run on an empty list.
    ASSERT_FALSE(palette->shown().empty());
    palette->choose(0);
    EXPECT_EQ(picker.customEmoji(), codePoints(U"\U0001F680"));
    EXPECT_TRUE(picker.placeButton()->isEnabled());
    EXPECT_TRUE(chosen.empty()) << "typing into the field does not place yet";
    palette->close();
}

}
}
