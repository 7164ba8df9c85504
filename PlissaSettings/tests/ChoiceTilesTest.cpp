/*
 * Exercises a tile picker that reads its value through a getter and writes it through a setter,
 * first as plain layout arithmetic and then as live widgets. Where a test stores a value, it sits
 * in a local variable that the callbacks capture by reference, so it must be declared before the
 * tiles and outlive them. Clicks, positions and grabbed pixels depend on real geometry, so those
 * tests size and show the tiles before looking at them.
 */
#include "PlissaSettings/ChoiceTiles.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace kivo;

namespace {

// The fixed size stands in for real content, so block sizes worked out from it do not depend on
// the font or style.
QWidget* preview(int w, int h)
{
    auto* widget = new QLabel;
    widget->setFixedSize(w, h);
    return widget;
}

}

TEST(ChoiceTilesLayout, PreviewBlockAndBorder)
{
    // The figures fit 24 added to each dimension with a floor of 100 by 64: 50 + 24 = 74 rises to
    // 100, and 30 + 24 = 54 rises to 64.
    EXPECT_EQ(ChoiceTilesLayout::previewBlockSize(QSizeF(50, 30)), QSizeF(100, 64));
    EXPECT_EQ(ChoiceTilesLayout::previewBlockSize(QSizeF(120, 80)), QSizeF(144, 104));
    // Each dimension is floored on its own: 90 + 24 = 114 clears the width floor, while 20 + 24 =
    // 44 still rises to 64.
    EXPECT_EQ(ChoiceTilesLayout::previewBlockSize(QSizeF(90, 20)), QSizeF(114, 64));
    EXPECT_EQ(ChoiceTilesLayout::borderWidth(false), 0.5);
    EXPECT_EQ(ChoiceTilesLayout::borderWidth(true), 1.0);
}

TEST(ChoiceTilesLayout, RowWhenTheTilesFit)
{
    EXPECT_TRUE(ChoiceTilesLayout::usesRow({}, 0));
    // Three tiles of 100 need two gaps of 12, so 324 is the smallest width that holds them in a
    // row and 323 is one short.
    EXPECT_TRUE(ChoiceTilesLayout::usesRow({ 100, 100, 100 }, 324));
    EXPECT_FALSE(ChoiceTilesLayout::usesRow({ 100, 100, 100 }, 323));
    EXPECT_TRUE(ChoiceTilesLayout::usesRow({ 500 }, 600));
}

TEST(ChoiceTiles, ClickSelectsAndReselectingWritesAgain)
{
    QVariant stored = "light";
    // Counts setter calls, since the stored value alone could not tell a repeated write from an
    // ignored click.
    int writes = 0;
    ChoiceTiles tiles({ [&] { return stored; }, [&](const QVariant& v) { stored = v; ++writes; } },
        { { "light", "Light", preview(50, 30) }, { "dark", "Dark", preview(50, 30) },
            { "auto", "Automatic", preview(50, 30) } });
    tiles.resize(tiles.sizeHint());
    tiles.show();
    ASSERT_EQ(tiles.tileCount(), 3);
    EXPECT_TRUE(tiles.tile(0)->isChecked());
    EXPECT_FALSE(tiles.tile(1)->isChecked());

    QTest::mouseClick(tiles.tile(1), Qt::LeftButton);
    EXPECT_EQ(stored, "dark");
    EXPECT_TRUE(tiles.tile(1)->isChecked());
    EXPECT_FALSE(tiles.tile(0)->isChecked());

    // Clicking the selected tile must write the same value again and leave it checked.
    QTest::mouseClick(tiles.tile(1), Qt::LeftButton);
    EXPECT_EQ(stored, "dark");
    EXPECT_EQ(writes, 2);
    EXPECT_TRUE(tiles.tile(1)->isChecked()); // no toggling off
    EXPECT_EQ(tiles.tile(2)->accessibleName(), "Automatic");
}

TEST(ChoiceTiles, UnknownValueSelectsNothing)
{
    // Matches neither option. The picker must show that honestly instead of falling back to the
    // first tile.
    QVariant stored = "sepia";
    ChoiceTiles tiles({ [&] { return stored; }, [&](const QVariant& v) { stored = v; } },
        { { "light", "Light", preview(50, 30) }, { "dark", "Dark", preview(50, 30) } });
    for (int i = 0; i < tiles.tileCount(); ++i)
        EXPECT_FALSE(tiles.tile(i)->isChecked());
}

TEST(ChoiceTiles, NarrowWidthStacksALeadingColumn)
{
    QVariant stored;
    ChoiceTiles tiles({ [&] { return stored; }, [&](const QVariant& v) { stored = v; } },
        { { 1, "One", preview(120, 80) }, { 2, "Two", preview(50, 30) }, { 3, "Three", preview(50, 30) } });
    // The hint is also the exact threshold between the two layouts. From the sizes in these tests
    // it comes to 152 + 108 + 108 for the tiles plus two gaps of 12, or 392.
    const int rowWidth = tiles.sizeHint().width();
    tiles.show();
    tiles.resize(rowWidth, 400);
    EXPECT_TRUE(tiles.isRow());
    EXPECT_EQ(tiles.tile(0)->y(), tiles.tile(2)->y()); // top aligned
    tiles.resize(rowWidth - 1, 600);
    EXPECT_FALSE(tiles.isRow());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tiles.tile(i)->x(), 0);
    EXPECT_GT(tiles.tile(1)->y(), tiles.tile(0)->y());
    // 120 x 80 preview: a 144 x 104 block, plus 4 padding each side.
    EXPECT_EQ(tiles.tile(0)->sizeHint().width(), 152);
    // Widening again must bring the row back, so the layout has to be chosen afresh on resize and
    // not stay stacked.
    tiles.resize(rowWidth + 50, 400);
    EXPECT_TRUE(tiles.isRow());
}

TEST(ChoiceTiles, EmptyOptionsShowNothing)
{
    // A null setter is enough here, because without options there is no tile to click.
    ChoiceTiles tiles({ [] { return QVariant(); }, nullptr }, {});
    EXPECT_EQ(tiles.tileCount(), 0);
    EXPECT_TRUE(tiles.isRow());
    EXPECT_EQ(tiles.sizeHint(), QSize(0, 0));
}

TEST(ChoiceTiles, SelectedTileFoldsTheLeadingCornerRightToLeft)
{
    // Equals the only option's value, so the tile is selected, and therefore folded, in both
    // passes.
    QVariant stored = 1;
    // Accepts a band of strong reds instead of one exact colour, so the probe does not hang on a
    // precise shade.
    auto coralAt = [](const QImage& image, int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return c.red() > 180 && c.green() < 120 && c.blue() < 120;
    };
    for (Qt::LayoutDirection direction : { Qt::LeftToRight, Qt::RightToLeft }) {
        ChoiceTiles tiles({ [&] { return stored; }, [&](const QVariant& v) { stored = v; } },
            { { 1, "One", preview(50, 30) } });
        tiles.setLayoutDirection(direction);
        tiles.resize(tiles.sizeHint());
        tiles.show();
        QAbstractButton* tile = tiles.tile(0);
        // The probes below use widget coordinates as image coordinates, which agree at a device
        // pixel ratio of 1.
        const QImage image = tile->grab().toImage();
        // The 100 x 64 block starts 4 in; its fold square is 12 x 12.
        const int left = 4 + 2;
        // For a tile 108 wide, left is 6 and right is 101. Both are probed at y 13, inside the 12
        // pixel squares at the block's top corners.
        const int right = tile->width() - 4 - 3;
        const bool foldRight = coralAt(image, right, 4 + 9);
        const bool foldLeft = coralAt(image, left, 4 + 9);
        // Both corners are checked in each direction, so a fold painted on both sides, or on
        // neither, fails.
        EXPECT_EQ(foldRight, direction == Qt::LeftToRight);
        EXPECT_EQ(foldLeft, direction == Qt::RightToLeft);
    }
}

TEST(ChoiceTiles, LongCaptionWrapsInsideItsTileAndThePillGrowsWithIt)
{
    // Selects the long tile, because the pill is probed on that one.
    QVariant stored = 2;
    const QString longTitle = "A caption long enough to need several lines inside its tile";
    ChoiceTiles tiles({ [&] { return stored; }, [&](const QVariant& v) { stored = v; } },
        { { 1, "Short", preview(50, 30) }, { 2, longTitle, preview(50, 30) } });
    tiles.resize(tiles.sizeHint());
    tiles.show();
    QAbstractButton* shortTile = tiles.tile(0);
    QAbstractButton* longTile = tiles.tile(1);
    // The caption takes the block's width (100 plus 4 padding each side), not its own.
    EXPECT_EQ(longTile->sizeHint().width(), 108);
    EXPECT_EQ(shortTile->sizeHint().width(), 108);
    // Nine tenths of the font height leaves some slack for line spacing. The long tile must be
    // taller by at least two such lines.
    const int lineHeight = QFontMetrics(longTile->font()).height() * 9 / 10;
    EXPECT_GE(longTile->sizeHint().height(), shortTile->sizeHint().height() + 2 * lineHeight);
    EXPECT_EQ(longTile->height(), longTile->sizeHint().height());

    // The brand pill of the selected tile reaches down to the last line.
    const QImage image = longTile->grab().toImage();
    // Probes the middle of the tile, 3 pixels above the 4 pixel bottom padding, where a pill sized
    // for one line would not reach.
    const QColor nearBottom = image.pixelColor(image.width() / 2, longTile->height() - 4 - 3);
    EXPECT_GT(nearBottom.alpha(), 200);
    // An opaque background would pass the alpha check by itself. The point at x 2 lies in the side
    // padding at the same height, so a different colour there shows that the pill was painted.
    EXPECT_NE(nearBottom, image.pixelColor(2, longTile->height() - 4 - 3));
}

TEST(ChoiceTiles, ScreenReadersHearOneElementPerTileAndNotThePreview)
{
    QVariant stored = "dark";
    // Has text of its own, which a label normally exposes to accessibility as its name, so a leak
    // would show up in the walk below.
    auto* label = new QLabel("Preview words");
    ChoiceTiles tiles({ [&] { return stored; }, [&](const QVariant& v) { stored = v; } },
        { { "light", "Light", label }, { "dark", "Dark", preview(50, 30) } });
    tiles.resize(tiles.sizeHint());
    tiles.show();

    // A std::function, because the walk calls itself by name. An invisible node is skipped
    // together with its whole subtree.
    std::function<void(QAccessibleInterface*, QStringList&)> collect = [&](QAccessibleInterface* node,
                                                                          QStringList& names) {
        if (!node || node->state().invisible)
            return;
        names << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            collect(node->child(i), names);
    };
    QStringList heard;
    collect(QAccessible::queryAccessibleInterface(&tiles), heard);
    EXPECT_FALSE(heard.join('|').contains("Preview words")) << heard.join('|').toStdString();

    for (int i = 0; i < tiles.tileCount(); ++i) {
        QAccessibleInterface* tile = QAccessible::queryAccessibleInterface(tiles.tile(i));
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->childCount(), 0);
        EXPECT_EQ(tile->text(QAccessible::Name), i == 0 ? "Light" : "Dark");
        EXPECT_EQ(tile->state().checked, i == 1);
    }
}
