/*
 * Checks how the style bar presents values: the short labels for widths and sizes, the controls
 * and total width for a tool or selection, and the names and swatches of the colour palette.
 * Values arrive as Mixed, which holds one value, differing values or none, and the label tests
 * cover all three. The presentation tests build a new VeskStylePresentation after each change,
 * since it takes its contents from the model when constructed.
 */
#include "KivoVeskApp/Editor/VeskBarText.h"
#include "KivoVeskApp/Editor/VeskColourPaletteColours.h"
#include "KivoVeskApp/Editor/VeskStylePresentation.h"
#include "KivoVeskApp/tests/EditorModelFixture.h"

#include <cmath>

namespace kivo::test {
namespace {

using Dim = VeskStyleDimension;

TEST(VeskStyleDimension, CompactLabelsNamePresetsOrRoundToWholePoints)
{
    // A preset is matched exactly: 12 is "XL", but 12.000001 is rounded to "12 pt". Halves round
    // up, so 2.5 gives "3 pt", where rounding to even would give 2.
    const struct {
        Mixed<double> value;
        const char* label;
    } cases[] = {
        { Mixed<double>::value(5), "M" },
        { Mixed<double>::value(5.5), "6 pt" },
        { Mixed<double>::value(2.5), "3 pt" },
        { Mixed<double>::value(12.000001), "12 pt" },
        { Mixed<double>::value(12), "XL" },
        { Mixed<double>::mixed(), "\u2014" },
        { Mixed<double>::unavailable(), "\u2014" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(VeskStyleDimensions::valueLabel(Dim::lineWidth, c.value), QString::fromUtf8(c.label)) << c.label;
    EXPECT_EQ(VeskStyleDimensions::valueLabel(Dim::fontSize, Mixed<double>::value(32)), "XL");
    EXPECT_EQ(VeskStyleDimensions::valueLabel(Dim::fontSize, Mixed<double>::value(30)), "30 pt");
}

TEST_F(EditorModelTest, StylePresentationFollowsTheToolWithNothingSelected)
{
    model->setActiveTool(VeskToolKind::select);
    VeskStylePresentation select(*model);
    EXPECT_FALSE(select.showsColour);
    // Nothing to show takes no width, whichever way the flag is set.
    EXPECT_EQ(select.width(false, *model), 0);
    EXPECT_EQ(select.width(true, *model), 0);

    model->setActiveTool(VeskToolKind::blur);
    VeskStylePresentation blur(*model);
    EXPECT_FALSE(blur.showsColour);
    EXPECT_TRUE(blur.showsStrength);
    // Measured with the same helper the bar's text uses, so the expected width holds whatever font
    // is installed.
    const double mosaic = measuredTextWidth("Mosaic size", 11, QFont::Medium) + 144;
    EXPECT_EQ(blur.width(false, *model), mosaic);
    EXPECT_EQ(blur.width(true, *model), mosaic);

    model->setActiveTool(VeskToolKind::text);
    VeskStylePresentation text(*model);
    EXPECT_TRUE(text.showsColour);
    EXPECT_TRUE(text.showsTextOutline);
    EXPECT_EQ(text.dimensions, std::vector<Dim> { Dim::fontSize });
    // Three parts of 32 and the presets make four parts, with three gaps of 4 between them.
    EXPECT_EQ(text.width(false, *model), 32 + 32 + VeskStyleDimensions::presetsRequiredWidth() + 32 + 4 * 3);

    model->setActiveTool(VeskToolKind::crop);
    EXPECT_EQ(VeskStylePresentation(*model).width(false, *model), 0);
}

TEST_F(EditorModelTest, StylePresentationOfASelectionOfArrowAndTextHasBothDimensions)
{
    const QUuid arrow = add(withKind(AnnotationKind::arrow({ 0, 0 }, { 50, 50 })));
    const QUuid text = add(withKind(AnnotationKind::text({ "Hi", { 10, 10, 80, 30 } })));
    model->setSelection({ arrow, text });
    VeskStylePresentation both(*model);
    // Line width comes first, which makes it the dimension the bar's own preset group shows.
    EXPECT_EQ(both.dimensions, (std::vector<Dim> { Dim::lineWidth, Dim::fontSize }));
    EXPECT_TRUE(both.showsColour);
}

TEST(VeskColourPaletteColours, LabelsNameExactMatchesOnlyAndOtherwiseGiveHex)
{
    using M = Mixed<VeskColor>;
    EXPECT_EQ(VeskColourPaletteColours::label(M::value({ 1, 90.0 / 255, 78.0 / 255, 1 })), "Coral");
    // The same red, green and blue as Coral, but half alpha loses the name. The hex text leaves
    // alpha out, so it cannot show the difference.
    EXPECT_EQ(VeskColourPaletteColours::label(M::value({ 1, 90.0 / 255, 78.0 / 255, 0.5 })), "#FF5A4E");
    // 0.5 × 255 is 127.5, which rounds up to 128, or 80 in hex.
    EXPECT_EQ(VeskColourPaletteColours::label(M::value({ 0.5, 0.5, 0.5, 0.9 })), "#808080");
    EXPECT_EQ(VeskColourPaletteColours::label(M::value({ 0.16, 0.72, 0.39, 1 })), "Green");
    // The next double above 0.16 is already no longer "Green". The hex comes from rounding: 40.8
    // to 41 (29), 183.6 to 184 (B8) and 99.45 to 99 (63).
    EXPECT_EQ(VeskColourPaletteColours::label(M::value({ std::nextafter(0.16, 1.0), 0.72, 0.39, 1 })), "#29B863");
    EXPECT_EQ(VeskColourPaletteColours::label(M::mixed()), "Mixed");
    EXPECT_EQ(VeskColourPaletteColours::label(M::unavailable()), "");
    EXPECT_EQ(VeskColourPaletteColours::namedColours().front().second, VeskColor::defaultAnnotationColor);
}

TEST(VeskColourPaletteColours, ChosenSwatchAndCheckmarkInk)
{
    using M = Mixed<VeskColor>;
    EXPECT_EQ(VeskColourPaletteColours::chosenIndex(M::value(VeskColor::black)), 6u);
    // Differing colours mark neither a swatch nor the custom entry.
    EXPECT_FALSE(VeskColourPaletteColours::chosenIndex(M::mixed()));
    EXPECT_FALSE(VeskColourPaletteColours::customChosen(M::mixed()));
    // Black at half alpha matches no swatch, so it counts as a custom colour.
    EXPECT_TRUE(VeskColourPaletteColours::customChosen(M::value({ 0, 0, 0, 0.5 })));
    const auto& named = VeskColourPaletteColours::namedColours();
    // The swatches at 2 and 5 take a black checkmark and the others do not. These are positions,
    // so reordering or inserting a named colour means updating them and the 6 above.
    for (std::size_t i = 0; i < named.size(); ++i)
        EXPECT_EQ(VeskColourPaletteColours::checkmarkIsBlack(named[i].second), i == 2 || i == 5) << i;
}

}
}
