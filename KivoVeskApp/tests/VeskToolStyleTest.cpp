/*
 * Checks how tool styles and the annotation colour are loaded from the defaults store, migrated
 * and written back, along with some fixed facts about the tool kinds. Most style tests fill an
 * in-memory store first and only then call makeModel, so that the model meets those entries while
 * it is built. They then compare what the model answers with what the store holds. One colour is
 * shared by all tools, so the colour inside a tool's own entry matters only as a fallback.
 */
#include "EditorModelFixture.h"

#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

// The store takes raw bytes, so the JSON is kept as its dumped text.
void storeJson(Defaults& defaults, const std::string& key, const nlohmann::json& json)
{
    std::string text = json.dump();
    defaults.setData(key, Defaults::Data(text.begin(), text.end()));
}

// Gives nullopt when nothing is stored under the key. Bytes that are not valid JSON make parse
// throw, so the test with broken data reads them through dataValue instead.
std::optional<nlohmann::json> storedJson(const Defaults& defaults, const std::string& key)
{
    auto data = defaults.dataValue(key);
    if (!data)
        return std::nullopt;
    return nlohmann::json::parse(data->begin(), data->end());
}

const VeskColor toolStyleBlue { 0, 0, 1, 1 };

}

TEST_F(EditorModelTest, EmptyStoreGivesBuiltInStylesAndStoresTheColour)
{
    // styles() holds only entries found in the store, so it is empty here, while style(tool) still
    // answers with built-in values.
    EXPECT_TRUE(model->styles().empty());
    // Written even though there was nothing to migrate, so the store counts as up to date from now
    // on.
    EXPECT_EQ(defaults->integerValue("vesk.style.sizeDefaultsVersion"), 2);
    EXPECT_EQ(model->currentColor(), VeskColor::defaultAnnotationColor);
    EXPECT_EQ(storedJson(*defaults, "vesk.style.color"), VeskColor::defaultAnnotationColor.toJson());
    for (VeskToolKind tool : allVeskToolKinds) {
        VeskStyle style = model->style(tool);
        EXPECT_EQ(style.lineWidth, tool == VeskToolKind::arrow ? 5 : 3) << rawValue(tool);
        EXPECT_EQ(style.fontSize, 18);
        EXPECT_TRUE(style.textOutline);
        EXPECT_EQ(style.strength, 12);
        EXPECT_EQ(style.color, model->currentColor());
    }
}

TEST_F(EditorModelTest, EarlierVersionsAreMigratedOnce)
{
    struct Case {
        std::optional<int> version;
        double lineWidth;
        double fontSize;
    };
    // Without a version, or with version 1, the sizes go back to the built-in ones: width 10
    // becomes 3 and font size 30 becomes 18. Version 2 counts as done, so 10 and 30 stay.
    for (Case c : { Case { std::nullopt, 3, 18 }, Case { 1, 3, 18 }, Case { 2, 10, 30 } }) {
        // Each case needs a fresh store, since building a model leaves version 2 behind and would
        // keep the next case from migrating.
        defaults = Defaults::inMemory();
        storeJson(*defaults, "vesk.style.rect", VeskStyle(toolStyleBlue, 10, 30, false, 20).toJson());
        storeJson(*defaults, "vesk.style.arrow", VeskStyle(toolStyleBlue, 8, 25, true, 12).toJson());
        if (c.version)
            defaults->setInteger("vesk.style.sizeDefaultsVersion", *c.version);
        // Keys that the migration deletes. At version 2 it does not run, so they are expected to
        // be still there.
        for (const char* old : { "vesk.redact.mode", "vesk.redact.default.v2", "vesk.style.customStrength", "vesk.style.arrowWidthMigrationVersion" })
            defaults->setString(old, "x");
        makeModel(VeskDocument(solidImage(10, 10), 1));

        SCOPED_TRACE(c.version ? std::to_string(*c.version) : "no version");
        VeskStyle rect = model->style(VeskToolKind::rect);
        EXPECT_EQ(rect.lineWidth, c.lineWidth);
        EXPECT_EQ(rect.fontSize, c.fontSize);
        EXPECT_EQ(rect.strength, 20) << "strength survives the migration";
        EXPECT_FALSE(rect.textOutline);
        EXPECT_EQ(VeskStyle::fromJson(*storedJson(*defaults, "vesk.style.rect")).lineWidth, c.lineWidth) << "stored back";
        // Comparing an empty optional with 2 gives false, so the case without a version expects
        // the migrated width 5, as version 1 does.
        EXPECT_EQ(model->style(VeskToolKind::arrow).lineWidth, c.version == 2 ? 8 : 5);
        EXPECT_EQ(defaults->integerValue("vesk.style.sizeDefaultsVersion"), 2);
        EXPECT_EQ(defaults->contains("vesk.redact.mode"), c.version == 2);
        EXPECT_EQ(defaults->contains("vesk.style.arrowWidthMigrationVersion"), c.version == 2);
    }
}

TEST_F(EditorModelTest, ColourFallsBackToTheArrowEntryAndIsStored)
{
    defaults = Defaults::inMemory();
    // No colour is stored on its own, so the blue of the arrow entry is the one to be taken over
    // and saved under the shared key.
    storeJson(*defaults, "vesk.style.arrow", VeskStyle(toolStyleBlue, 5, 18, true, 12).toJson());
    makeModel(VeskDocument(solidImage(10, 10), 1));
    EXPECT_EQ(model->currentColor(), toolStyleBlue);
    EXPECT_EQ(storedJson(*defaults, "vesk.style.color"), toolStyleBlue.toJson());

    // A stored colour wins over the arrow's and is not written again.
    const VeskColor green { 0, 1, 0, 0.5 };
    // The store still holds the blue arrow entry, so the second model has to choose between the
    // two colours.
    storeJson(*defaults, "vesk.style.color", green.toJson());
    makeModel(VeskDocument(solidImage(10, 10), 1));
    EXPECT_EQ(model->currentColor(), green);
    EXPECT_EQ(model->style(VeskToolKind::arrow).color, green) << "an entry's own colour never shows";
}

TEST_F(EditorModelTest, StoredStrengthIsHeldToItsRangeAndBadDataIsLeftAlone)
{
    defaults = Defaults::inMemory();
    // Marks the store as up to date, so the migration does not touch the entries under test.
    defaults->setInteger("vesk.style.sizeDefaultsVersion", 2);
    nlohmann::json high = VeskStyle(toolStyleBlue, 3, 18, true, 12).toJson();
    // Set in the JSON, after the style was built, so the value goes into the store exactly as
    // written. On loading, 100 is held to 40 and 2 is raised to 6.
    high["strength"] = 100;
    nlohmann::json low = high;
    low["strength"] = 2;
    storeJson(*defaults, "vesk.style.blur", high);
    storeJson(*defaults, "vesk.style.draw", low);
    defaults->setData("vesk.style.text", Defaults::Data { '{', 'n', 'o' });
    makeModel(VeskDocument(solidImage(10, 10), 1));

    EXPECT_EQ(model->style(VeskToolKind::blur).strength, 40);
    EXPECT_EQ(model->style(VeskToolKind::draw).strength, 6);
    // An entry that cannot be parsed is left out of styles(), and its bytes must not be
    // overwritten with defaults.
    EXPECT_FALSE(model->styles().count(VeskToolKind::text));
    EXPECT_EQ(defaults->dataValue("vesk.style.text"), (Defaults::Data { '{', 'n', 'o' })) << "kept untouched";
}

TEST(VeskToolKind, RawValuesTitlesAndLetters)
{
    EXPECT_EQ(allVeskToolKinds.front(), VeskToolKind::crop);
    EXPECT_EQ(allVeskToolKinds.back(), VeskToolKind::colorPicker);
    EXPECT_EQ(veskToolKindFromRawValue("colorPicker"), VeskToolKind::colorPicker);
    // The lookup is exact: a different case or an empty string matches no tool.
    for (const char* wrong : { "Crop", "colorpicker", "" })
        EXPECT_EQ(veskToolKindFromRawValue(wrong), std::nullopt) << wrong;
    EXPECT_EQ(title(VeskToolKind::blur), "Blur / Censor");
    EXPECT_EQ(title(VeskToolKind::colorPicker), "Pick color");
    EXPECT_EQ(shortcutLetter(VeskToolKind::addImage), std::nullopt);
    std::set<std::string> letters;
    // Putting the order into a set drops repeats, so the 14 below counts different tools.
    std::set<VeskToolKind> overflow(veskToolOverflowOrder.begin(), veskToolOverflowOrder.end());
    for (VeskToolKind tool : allVeskToolKinds) {
        if (auto letter = shortcutLetter(tool)) {
            // insert reports false in second when the letter is already there. Tools without a
            // letter, such as addImage, are skipped.
            EXPECT_TRUE(letters.insert(*letter).second) << "letter used twice: " << *letter;
        }
    }
    EXPECT_EQ(overflow.size(), 14u);
}
