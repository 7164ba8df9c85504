/*
 * Pins down the icon catalogue: raw strings, symbol names, groups, status colours and the pictures
 * behind them. An icon becomes a PlissaSymbol carrying its symbol name, and PlissaSymbolImage maps
 * that name to an icon or a tinted image. The tests follow this path for the whole catalogue, and
 * again with an unknown name, which must end in null images and a hidden label icon. Several
 * checks rest on the order of the enum, so moving or inserting an icon affects them.
 */
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSymbolImage.h"

#include <QImage>

#include <gtest/gtest.h>

#include <set>

using namespace kivo;

TEST(IconCatalogue, AllCasesInOrderAndRawValuesRoundTrip)
{
    const auto& cases = PlissaIcons::allCases();
    ASSERT_EQ(cases.size(), 50u);
    EXPECT_EQ(cases.front(), PlissaIcon::add);
    EXPECT_EQ(cases.back(), PlissaIcon::richText);
    std::set<std::string_view> raws;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Enum values must run from 0 to 49 without gaps and match the position in the list. The
        // group check further down relies on the same numbering.
        EXPECT_EQ(static_cast<std::size_t>(cases[i]), i);
        const auto raw = PlissaIcons::rawValue(cases[i]);
        EXPECT_EQ(PlissaIcons::fromRawValue(raw), cases[i]) << raw;
        raws.insert(raw);
    }
    // A set drops repeats, so 50 entries prove that no two icons share a raw value.
    EXPECT_EQ(raws.size(), 50u);
    // delete is a C++ keyword, so the enumerator carries an underscore that the raw value must not
    // have.
    EXPECT_EQ(PlissaIcons::rawValue(PlissaIcon::delete_), "delete");
}

TEST(IconCatalogue, RawValueParsingIsExact)
{
    EXPECT_EQ(PlissaIcons::fromRawValue("richText"), PlissaIcon::richText);
    // Parsing neither trims nor ignores case, and the enumerator's own spelling, delete_, is
    // refused as well.
    for (const char* bad : { "RichText", "richText ", " richText", "", "rich text", "delete_" })
        EXPECT_EQ(PlissaIcons::fromRawValue(bad), std::nullopt) << '"' << bad << '"';
}

TEST(IconCatalogue, SymbolsAndGroups)
{
    struct Row {
        PlissaIcon icon;
        const char* symbol;
        PlissaIconGroup group;
    };
    // A sample with pairs that are easy to mix up: the action pause has the filled symbol, the
    // status paused the plain one.
    const Row rows[] = {
        { PlissaIcon::add, "plus", PlissaIconGroup::actions },
        { PlissaIcon::pause, "pause.fill", PlissaIconGroup::actions },
        { PlissaIcon::airDrop, "dot.radiowaves.left.and.right", PlissaIconGroup::actions },
        { PlissaIcon::success, "checkmark.circle.fill", PlissaIconGroup::status },
        { PlissaIcon::selected, "checkmark", PlissaIconGroup::status },
        { PlissaIcon::paused, "pause", PlissaIconGroup::status },
        { PlissaIcon::info, "info.circle", PlissaIconGroup::status },
        { PlissaIcon::stopped, "stop.circle", PlissaIconGroup::status },
        { PlissaIcon::skipped, "forward.end.circle", PlissaIconGroup::status },
        { PlissaIcon::folder, "folder", PlissaIconGroup::objects },
        { PlissaIcon::copyPath, "list.clipboard", PlissaIconGroup::actions },
        { PlissaIcon::richText, "doc.richtext", PlissaIconGroup::objects },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(PlissaIcons::symbolName(row.icon), row.symbol);
        EXPECT_EQ(PlissaIcons::group(row.icon), row.group) << row.symbol;
        EXPECT_EQ(PlissaSymbol(row.icon).symbolName, row.symbol);
    }
    // The groups are contiguous runs: 0-28, 29-37, 38-49.
    for (PlissaIcon icon : PlissaIcons::allCases()) {
        // Indexes 28 and 37 are the last action and the last status. An icon inserted before
        // either of them shifts these limits.
        const auto index = static_cast<int>(icon);
        const auto expected = index <= 28 ? PlissaIconGroup::actions
            : index <= 37                 ? PlissaIconGroup::status
                                          : PlissaIconGroup::objects;
        EXPECT_EQ(PlissaIcons::group(icon), expected) << index;
    }
}

TEST(IconCatalogue, StatusIconsAndColours)
{
    EXPECT_EQ(PlissaIconStatuses::icon(PlissaIconStatus::success), PlissaIcon::success);
    EXPECT_EQ(PlissaIconStatuses::icon(PlissaIconStatus::warning), PlissaIcon::warning);
    EXPECT_EQ(PlissaIconStatuses::icon(PlissaIconStatus::error), PlissaIcon::error);
    EXPECT_EQ(PlissaIconStatuses::icon(PlissaIconStatus::info), PlissaIcon::info);
    // Addresses are compared, not values: a status must hand out the very colour object of
    // PlissaChrome, so an equal copy would fail.
    EXPECT_EQ(&PlissaIconStatuses::color(PlissaIconStatus::success), &PlissaChrome::success());
    EXPECT_EQ(&PlissaIconStatuses::color(PlissaIconStatus::warning), &PlissaChrome::warning());
    EXPECT_EQ(&PlissaIconStatuses::color(PlissaIconStatus::error), &PlissaChrome::danger());
    EXPECT_EQ(&PlissaIconStatuses::color(PlissaIconStatus::info), &PlissaChrome::inkSecondary());
}

TEST(IconCatalogue, EveryIconHasABundledPicture)
{
    for (PlissaIcon icon : PlissaIcons::allCases()) {
        const PlissaSymbol symbol(icon);
        ASSERT_TRUE(PlissaSymbolImage::mapping(symbol.symbolName)) << symbol.symbolName;
        const QIcon bundled = PlissaSymbolImage::bundledIcon(symbol);
        // Both ways to a picture are asked separately, so a failure tells which of them came back
        // empty.
        EXPECT_FALSE(bundled.isNull()) << symbol.symbolName;
        EXPECT_FALSE(PlissaSymbolImage::icon(symbol).isNull()) << symbol.symbolName;
        // The picture really draws something.
        const QImage image = PlissaSymbolImage::tintedImage(symbol, Qt::red, 24);
        ASSERT_FALSE(image.isNull());
        int inked = 0;
        // An image can be non-null and still blank. Each pixel more than half opaque adds one, and
        // over 10 are needed.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(inked, 10) << symbol.symbolName;
    }
}

TEST(IconCatalogue, UnknownSymbolGivesNoImage)
{
    const PlissaSymbol unknown("no.such.symbol");
    EXPECT_FALSE(PlissaSymbolImage::mapping(unknown.symbolName));
    EXPECT_TRUE(PlissaSymbolImage::icon(unknown).isNull());
    EXPECT_TRUE(PlissaSymbolImage::tintedImage(unknown, Qt::black, 16).isNull());
}

TEST(IconCatalogue, TintedImageTakesTheGivenColour)
{
    const QImage image = PlissaSymbolImage::tintedImage(PlissaSymbol(PlissaIcon::add), QColor(30, 154, 98), 48);
    // The plus sign's centre is fully inked.
    const QColor centre = image.pixelColor(24, 24);
    // Full alpha means nothing is blended in, so the colour can be compared exactly. The pixel
    // near the corner lies beyond the arms of the plus and must stay clear.
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_EQ(centre.rgb(), QColor(30, 154, 98).rgb());
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
}

#include "PlissaCore/PlissaLabel.h"

#include <QLabel>

TEST(PlissaLabel, ShowsTitleVerbatimBesideTheSymbol)
{
    // The title holds format specifiers and markup on purpose. Without the plain text format,
    // QLabel would detect the tags and show bold text.
    PlissaLabel label("%@ of %lld <b>files</b>", PlissaSymbol(PlissaIcon::files));
    EXPECT_EQ(label.titleLabel()->text(), "%@ of %lld <b>files</b>");
    EXPECT_EQ(label.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(label.iconLabel()->pixmap().isNull());
    PlissaLabel bare("Nothing", PlissaSymbol("no.such.symbol"));
    // isHidden() tells whether the icon itself was hidden. isVisible() would be false in any case,
    // since the label is never shown.
    EXPECT_TRUE(bare.iconLabel()->isHidden());
}
