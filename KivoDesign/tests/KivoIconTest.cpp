/*
 * Checks the icon catalogue as a fixed table: its size and end entries, the round trip between
 * case and raw name, exact parsing, and a picture for each symbol. The loops take their icons from
 * KivoIcons::allCases(), so an icon left out of that list is not reached by them. Adding a case
 * means changing the count of 52 in two tests.
 */
#include "KivoDesign/KivoIcon.h"

#include "PlissaCore/PlissaSymbolImage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace kivo;

namespace {

TEST(KivoIcon, CatalogueHasFiftyTwoCasesInOrder)
{
    const auto& all = KivoIcons::allCases();
    // ASSERT leaves the test on a wrong size, because front() and back() on an empty container are
    // undefined.
    ASSERT_EQ(all.size(), 52u);
    EXPECT_EQ(KivoIcons::rawValue(all.front()), "paneGeneral");
    EXPECT_EQ(KivoIcons::symbolName(all.front()), "gearshape");
    EXPECT_EQ(KivoIcons::rawValue(all.back()), "blur");
    EXPECT_EQ(KivoIcons::symbolName(all.back()), "square.dotted");
    EXPECT_EQ(KivoIcons::symbolName(KivoIcon::featureVesk), "viewfinder");
    EXPECT_EQ(KivoIcons::symbolName(KivoIcon::screenRecording), "rectangle.dashed.badge.record");
    EXPECT_EQ(KivoIcons::symbolName(KivoIcon::colorPicker), "eyedropper");
    // Two cases use their own names as symbol names.
    EXPECT_EQ(KivoIcons::symbolName(KivoIcon::rectangle), "rectangle");
    EXPECT_EQ(KivoIcons::symbolName(KivoIcon::crop), "crop");
}

TEST(KivoIcon, RawValuesRoundTripAndSymbolNamesAreDistinct)
{
    // A set drops duplicates, so 52 entries at the end prove that no two icons share a symbol.
    std::set<std::string_view> symbols;
    for (auto icon : KivoIcons::allCases()) {
        EXPECT_EQ(KivoIcons::fromRawValue(KivoIcons::rawValue(icon)), icon);
        symbols.insert(KivoIcons::symbolName(icon));
        EXPECT_EQ(KivoIcons::symbol(icon).symbolName, std::string(KivoIcons::symbolName(icon)));
    }
    EXPECT_EQ(symbols.size(), 52u);
}

TEST(KivoIcon, ParsingIsExactAndCaseSensitive)
{
    EXPECT_EQ(KivoIcons::fromRawValue("featureVesk"), KivoIcon::featureVesk);
    // Near misses: wrong first letter, empty text, all lower case, a trailing space and a mere
    // prefix.
    for (const char* wrong : { "FeatureVesk", "", "featurevesk", "featureVesk ", "feature" })
        EXPECT_EQ(KivoIcons::fromRawValue(wrong), std::nullopt) << wrong;
}

TEST(KivoIcon, EverySymbolHasAPictureInTheKit)
{
    for (auto icon : KivoIcons::allCases()) {
        auto symbol = KivoIcons::symbol(icon);
        // A name can be mapped and its icon still be null, so both are checked.
        EXPECT_TRUE(PlissaSymbolImage::mapping(symbol.symbolName).has_value()) << symbol.symbolName;
        EXPECT_FALSE(PlissaSymbolImage::bundledIcon(symbol).isNull()) << symbol.symbolName;
    }
}

}
