#include "KivoVesk/VeskTextLayoutManager.h"

#include "KivoVesk/BoundedImageCache.h"
#include "KivoVesk/VeskDrawContext.h"
#include "KivoVesk/VeskFonts.h"

#include "RenderTestSupport.h"

#include <QtGui/QFontInfo>
#include <QtGui/QPainter>
#include <QtGui/QRawFont>

#include <gtest/gtest.h>

#include <cmath>

namespace kivo {
namespace {

using namespace test;

constexpr std::int64_t mebibyte = 1024 * 1024;

// A manager holding `text` in black at `size` on a container `width` wide, with
// the effects of that style.
void setUp(VeskTextLayoutManager& manager, const QString& text, double width, double size = 18, bool outline = true,
    VeskColor color = VeskColor::black)
{
    manager.setAttributes(VeskTextLayoutManager::makeFont(size, color.red, color.green, color.blue, color.alpha, 1));
    manager.setText(text);
    manager.setTextContainerWidth(width);
    manager.setEffects(VeskTextEffects::forText(size, color, outline));
}

// Draws everything the manager holds into a fresh transparent bitmap.
QImage drawAll(VeskTextLayoutManager& manager, QSize size, VeskPoint origin = { 10, 10 }, double scale = 1,
    std::optional<QRectF> clip = std::nullopt)
{
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    VeskDrawContext context(painter, VeskDrawContext::BaseSpace::yUp);
    context.scale(scale, scale);
    if (clip)
        context.clipToRect(*clip);
    manager.drawEffectGlyphs({ 0, int(manager.text().size()) }, origin, context);
    return image;
}

struct InkCount {
    int any = 0;
    int light = 0; // bright, nearly opaque: outline of dark text
    int dark = 0;  // dark, nearly opaque: the glyphs themselves
};

InkCount countInk(const QImage& image, QRect area = {})
{
    if (area.isNull())
        area = image.rect();
    InkCount count;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 0)
                ++count.any;
            if (c.alpha() > 200 && c.red() > 200)
                ++count.light;
            if (c.alpha() > 200 && c.red() < 40)
                ++count.dark;
        }
    }
    return count;
}

TEST(VeskTextFonts, HelveticaResolvesToAMetricCompatibleFace)
{
    const QString family = VeskFonts::helveticaFamily();
    EXPECT_TRUE(family.startsWith("Liberation Sans") || family.startsWith("Nimbus Sans")) << family.toStdString();
    // Helvetica's advances: "Hello" at 100 points is about 229 points wide.
    VeskTextLayoutManager manager;
    setUp(manager, "Hello", 1000, 100);
    EXPECT_NEAR(manager.usedRect().width(), 229, 3);
    const VeskTextAttributes attributes = VeskTextLayoutManager::makeFont(0.2, 1, 0, 0, 1, 3);
    EXPECT_DOUBLE_EQ(attributes.font.pointSizeF(), 3); // at least one point, times the scale
    EXPECT_EQ(attributes.color, (VeskColor { 1, 0, 0, 1 }));
    EXPECT_EQ(QFontInfo(attributes.font).pixelSize(), 3); // points are pixels at one per point
}

TEST(VeskTextFonts, ColourFacesAreToldFromOutlineFaces)
{
    // Asked twice: the second answer comes from what the first one kept.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const QRawFont emojiFace = QRawFont::fromFont(VeskFonts::emoji(24));
        ASSERT_TRUE(emojiFace.isValid());
        EXPECT_EQ(emojiFace.familyName(), QString::fromLatin1(VeskFonts::emojiFamily));
        EXPECT_TRUE(VeskFonts::isColorFont(emojiFace));
        const QRawFont textFace = QRawFont::fromFont(VeskFonts::text(24));
        ASSERT_TRUE(textFace.isValid());
        EXPECT_FALSE(VeskFonts::isColorFont(textFace)) << textFace.familyName().toStdString();
    }
}

TEST(VeskTextMeasure, NeverLessThanOneAndAHalfTimesTheSize)
{
    // One short line at 18 lays out about 21 high: 1.5 × 18 = 27 wins.
    EXPECT_EQ(VeskTextLayoutManager::measure("Hi", 300, 18), 27);
    // Three lines are taller than that: their height rounded up, plus 2.
    VeskTextLayoutManager single;
    setUp(single, "Hi", 300);
    const double lineHeight = single.usedRect().height();
    EXPECT_GT(lineHeight, 18);
    EXPECT_LT(lineHeight, 25);
    EXPECT_EQ(VeskTextLayoutManager::measure("a\nb\nc", 300, 18), std::ceil(3 * lineHeight) + 2);
    // A narrow box wraps, and so measures taller.
    EXPECT_GT(VeskTextLayoutManager::measure("several words that wrap", 40, 18),
        VeskTextLayoutManager::measure("several words that wrap", 1000, 18));
    // A width below 1 counts as 1, rather than failing to lay out.
    EXPECT_GT(VeskTextLayoutManager::measure("abc", -5, 18), 27);
}

TEST(VeskTextLayout, WrapsAtTheContainersWidth)
{
    VeskTextLayoutManager manager;
    setUp(manager, "one two three four five six", 80);
    const auto fragments = manager.lineFragments();
    ASSERT_GE(fragments.size(), 3u);
    int next = 0;
    for (const auto& fragment : fragments) {
        EXPECT_EQ(fragment.start, next); // lines follow each other without gaps
        EXPECT_LE(fragment.usedRect.width(), 80 + 1e-6);
        EXPECT_EQ(fragment.rect.width(), 80);
        next = fragment.start + fragment.length;
    }
    EXPECT_EQ(next, manager.text().size());
    // A word longer than a line breaks inside rather than overflowing.
    setUp(manager, "Supercalifragilistic", 40);
    for (const auto& fragment : manager.lineFragments())
        EXPECT_LE(fragment.usedRect.width(), 40 + 1e-6);
}

TEST(VeskTextRasters, PropertiesEmptyTheCacheOnlyWhenTheyChange)
{
    VeskTextLayoutManager manager;
    setUp(manager, "Hello", 200);
    drawAll(manager, QSize(300, 60));
    ASSERT_EQ(manager.lines().size(), 1u);
    const std::int64_t bytes = manager.cachedRasterBytes();
    EXPECT_GT(bytes, 0);

    manager.setEffectScale(1);
    manager.setBackingScale(1);
    manager.setEffects(VeskTextEffects::forText(18, VeskColor::black, true));
    EXPECT_EQ(manager.lines().size(), 1u); // equal values keep it
    EXPECT_EQ(manager.cachedRasterBytes(), bytes);

    manager.setEffectScale(2);
    EXPECT_TRUE(manager.lines().empty());
    EXPECT_EQ(manager.cachedRasterBytes(), 0);
    drawAll(manager, QSize(300, 60));
    manager.setEffectScale(2);
    EXPECT_EQ(manager.lines().size(), 1u);
    manager.setBackingScale(2);
    EXPECT_TRUE(manager.lines().empty());
    drawAll(manager, QSize(300, 60));
    manager.setEffects(VeskTextEffects::forText(18, VeskColor::black, false));
    EXPECT_TRUE(manager.lines().empty());
    drawAll(manager, QSize(300, 60));
    manager.setEffects(std::nullopt);
    EXPECT_TRUE(manager.lines().empty());
}

TEST(VeskTextRasters, EditsCountGenerations)
{
    VeskTextLayoutManager manager;
    const auto before = manager.generation();
    manager.setText("abc");
    manager.replaceCharacters({ 1, 1 }, "XY");
    EXPECT_EQ(manager.text(), "aXYc");
    EXPECT_EQ(manager.generation(), before + 2);
    // Out-of-range edits are held to the text.
    manager.replaceCharacters({ 10, 5 }, "!");
    EXPECT_EQ(manager.text(), "aXYc!");
}

TEST(VeskTextRasters, TypingAtTheEndRendersOnlyTheLastLine)
{
    VeskTextLayoutManager manager;
    setUp(manager, "first line\nsecond line\nthird line", 300);
    const QSize size(400, 120);
    drawAll(manager, size);
    EXPECT_EQ(manager.renderedRasterCount(), 3u);
    EXPECT_EQ(manager.lines().size(), 3u);

    drawAll(manager, size); // nothing changed: all reused
    EXPECT_EQ(manager.renderedRasterCount(), 3u);

    manager.replaceCharacters({ int(manager.text().size()), 0 }, "!");
    drawAll(manager, size);
    EXPECT_EQ(manager.renderedRasterCount(), 4u); // the first two confirmed by their content
    for (const auto& [key, raster] : manager.lines())
        EXPECT_EQ(raster.generation, manager.generation());

    // An insertion in the first line moves where the later lines start: they miss
    // and render again, and their old rasters stay until evicted.
    manager.replaceCharacters({ 0, 0 }, "X");
    drawAll(manager, size);
    EXPECT_EQ(manager.renderedRasterCount(), 7u);
    EXPECT_EQ(manager.lines().size(), 5u);
}

TEST(VeskTextRasters, ADensityChangeRendersAgainSharper)
{
    VeskTextLayoutManager manager;
    setUp(manager, "Zoom", 200);
    drawAll(manager, QSize(300, 60));
    EXPECT_EQ(manager.rasterDensity(), 1);
    const int narrow = manager.lines().begin()->second.image.width();
    drawAll(manager, QSize(600, 120), { 10, 10 }, 2);
    EXPECT_EQ(manager.rasterDensity(), 2);
    EXPECT_EQ(manager.renderedRasterCount(), 2u);
    EXPECT_NEAR(manager.lines().begin()->second.image.width(), 2 * narrow, 1);
    // The backing scale is a floor for the density.
    manager.setBackingScale(3);
    drawAll(manager, QSize(600, 120), { 10, 10 }, 2);
    EXPECT_EQ(manager.rasterDensity(), 3);
}

TEST(VeskTextRasters, BudgetEvictsTheLeastRecentlyDrawn)
{
    VeskTextLayoutManager manager;
    QImage megabyte(512, 512, QImage::Format_RGBA8888_Premultiplied); // 1 MiB
    for (int i = 0; i < 15; ++i)
        manager.storeRaster(i, VeskTextLayoutManager::LineRaster { "", {}, megabyte, VeskRect(), 0, std::uint64_t(i + 1) });
    EXPECT_EQ(manager.cachedRasterBytes(), 15 * mebibyte);
    EXPECT_EQ(manager.leastRecentlyUsedLine(), 0);

    manager.makeRoom(2 * mebibyte);
    EXPECT_LE(manager.cachedRasterBytes(), 14 * mebibyte);
    EXPECT_EQ(manager.cachedRasterBytes(), 14 * mebibyte);
    EXPECT_FALSE(manager.lines().contains(0));
    EXPECT_TRUE(manager.lines().contains(1));

    // An arrival larger than the whole budget empties the cache and stops there.
    manager.makeRoom(17 * mebibyte);
    EXPECT_TRUE(manager.lines().empty());
    EXPECT_EQ(manager.cachedRasterBytes(), 0);
    EXPECT_EQ(VeskTextLayoutManager::rasterByteCount(VeskRect(0, 0, 10.2, 3), 2), 21 * 6 * 4);
}

TEST(VeskTextRasters, AHugeLineIsRenderedOnlyWhereItShows)
{
    VeskTextLayoutManager manager;
    // One line of text 400 points high and some 9,400 points long needs far more
    // than 16 MiB.
    setUp(manager, QString(25, u'W'), 12000, 400);
    ASSERT_EQ(manager.lineFragments().size(), 1u);
    const QRectF visible(0, 0, 600, 500);
    drawAll(manager, QSize(600, 500), { 0, 0 }, 1, visible);
    ASSERT_EQ(manager.lines().size(), 1u);
    const auto& raster = manager.lines().begin()->second;
    const double margin = VeskTextEffects::forText(400, VeskColor::black, true).margin();
    EXPECT_LE(raster.rect.width(), 600 + 2 * margin + 2);
    EXPECT_LE(manager.cachedRasterBytes(), VeskTextLayoutManager::rasterBudget);

    drawAll(manager, QSize(600, 500), { 0, 0 }, 1, visible);
    EXPECT_EQ(manager.renderedRasterCount(), 1u); // same visible area: reused
    drawAll(manager, QSize(600, 500), { -3000, 0 }, 1, visible); // scrolled
    EXPECT_EQ(manager.renderedRasterCount(), 2u);
}

// One way of drawing a text through a manager: what it holds, where and how
// large it is drawn.
struct TextDraw {
    QString text = "12345 67890";
    double width = 70; // two lines
    double size = 18;
    bool outline = true;
    VeskColor color = VeskColor::black;
    double effectScale = 1;
    double scale = 1;
    VeskPoint origin { 10, 10 };
};

struct Drawn {
    QImage image;
    std::vector<QImage> lines; // the manager's own line rasters, first line first
    std::uint64_t rendered = 0;
};

Drawn drawThrough(const TextDraw& draw, BoundedImageCache* store)
{
    VeskTextLayoutManager manager;
    setUp(manager, draw.text, draw.width, draw.size, draw.outline, draw.color);
    manager.setEffectScale(draw.effectScale);
    manager.setSharedRasters(store);
    Drawn drawn { drawAll(manager, QSize(300, 200), draw.origin, draw.scale), {}, 0 };
    for (const auto& [key, raster] : manager.lines())
        drawn.lines.push_back(raster.image);
    drawn.rendered = manager.renderedRasterCount();
    return drawn;
}

TEST(VeskTextSharedRasters, ALineFromTheStoreIsTheLineThatWouldBeRendered)
{
    // Each case fills a store with a draw that differs from the target in one
    // thing; the target drawn through that store must come out exactly as the
    // target drawn without one. Digits all advance alike, so other digits keep
    // every line's box and only the key tells the lines apart.
    const TextDraw target;
    auto with = [&](auto change) {
        TextDraw draw = target;
        change(draw);
        return draw;
    };
    struct StoreCase {
        const char* name;
        TextDraw stored;
        bool sameLines; // the target may take every stored line
    };
    const StoreCase cases[] = {
        { "the same text elsewhere", with([](TextDraw& d) { d.origin = { 33.25, 71.5 }; }), true },
        { "other digits", with([](TextDraw& d) { d.text = "54321 09876"; }), false },
        { "another last digit", with([](TextDraw& d) { d.text = "12345 67891"; }), false },
        { "another colour", with([](TextDraw& d) { d.color = VeskColor { 0.3, 0, 0, 1 }; }), false },
        { "translucent", with([](TextDraw& d) { d.color = VeskColor { 0, 0, 0, 0.5 }; }), false },
        { "no outline", with([](TextDraw& d) { d.outline = false; }), false },
        { "a hair larger", with([](TextDraw& d) { d.size = 18.2; }), false },
        { "effects scaled", with([](TextDraw& d) { d.effectScale = 1.25; }), false },
        { "twice the density", with([](TextDraw& d) { d.scale = 2; }), false },
    };
    const Drawn expected = drawThrough(target, nullptr);
    ASSERT_EQ(expected.lines.size(), 2u);
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        BoundedImageCache store(64 * mebibyte, 100);
        const Drawn stored = drawThrough(c.stored, &store);
        ASSERT_EQ(store.count(), stored.lines.size());
        // Taking a stored line in place of its own would show in the target.
        EXPECT_EQ(stored.lines == expected.lines, c.sameLines);
        const Drawn drawn = drawThrough(target, &store);
        EXPECT_TRUE(drawn.image == expected.image);
        if (c.sameLines)
            EXPECT_EQ(drawn.rendered, 0u); // all from the store
    }
}

TEST(VeskTextSharedRasters, TheStoreKeepsToItsBudgetDroppingTheOldestLines)
{
    // A store with room for about three lines of 18-point text, and eight texts.
    const std::int64_t lineBytes = drawThrough(TextDraw { .text = "1", .width = 300 }, nullptr).lines.at(0).sizeInBytes();
    BoundedImageCache store(3 * lineBytes + lineBytes / 2, 100);
    std::vector<TextDraw> draws;
    for (int i = 0; i < 8; ++i)
        draws.push_back(TextDraw { .text = QString::number(i), .width = 300 });
    for (const TextDraw& draw : draws)
        drawThrough(draw, &store);
    EXPECT_LE(store.totalCost(), store.totalCostLimit());
    EXPECT_EQ(store.count(), 3u);
    // The last drawn are kept, the first went and are rendered again, the same.
    const Drawn last = drawThrough(draws.back(), &store);
    EXPECT_EQ(last.rendered, 0u);
    const Drawn first = drawThrough(draws.front(), &store);
    EXPECT_EQ(first.rendered, 1u);
    EXPECT_TRUE(first.image == drawThrough(draws.front(), nullptr).image);
    EXPECT_LE(store.totalCost(), store.totalCostLimit());
}

TEST(VeskTextDrawing, OutlineOnlyWhenSwitchedOn)
{
    for (bool outline : { true, false }) {
        SCOPED_TRACE(outline ? "outline on" : "outline off");
        VeskTextLayoutManager manager;
        setUp(manager, "Hello", 200, 30, outline);
        const InkCount ink = countInk(drawAll(manager, QSize(200, 60)));
        EXPECT_GT(ink.dark, 100); // the black glyphs
        if (outline)
            EXPECT_GT(ink.light, 100); // a white outline around them
        else
            EXPECT_EQ(ink.light, 0);
    }
}

TEST(VeskTextDrawing, ShadowFallsStraightDown)
{
    // Red glyphs over a black shadow: red marks the glyph, the rest is shadow.
    VeskTextLayoutManager manager;
    setUp(manager, "I", 200, 60, false, VeskColor { 1, 0, 0, 1 });
    const QImage image = drawAll(manager, QSize(200, 120), { 10, 10 });
    double glyphX = 0, glyphY = 0, glyphWeight = 0, shadowX = 0, shadowY = 0, shadowWeight = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y); // premultiplied red stands for glyph coverage
            const double glyph = qRed(p) / 255.0;
            const double shadow = qAlpha(p) / 255.0 - glyph;
            glyphX += glyph * x, glyphY += glyph * y, glyphWeight += glyph;
            if (glyph == 0 && shadow > 0)
                shadowX += shadow * x, shadowY += shadow * y, shadowWeight += shadow;
        }
    }
    ASSERT_GT(glyphWeight, 100);
    ASSERT_GT(shadowWeight, 10);
    // 60 / 24 = 2.5 points down, not sideways. Only the shadow outside the glyph
    // is seen, so its centre lies further down than the offset alone.
    EXPECT_NEAR(shadowX / shadowWeight, glyphX / glyphWeight, 0.5);
    EXPECT_GT(shadowY / shadowWeight - glyphY / glyphWeight, 1.5);
}

TEST(VeskTextDrawing, WithoutEffectsThePlainTextIsDrawn)
{
    VeskTextLayoutManager manager;
    setUp(manager, "Hello", 200, 30, true);
    manager.setEffects(std::nullopt);
    const QImage image = drawAll(manager, QSize(200, 60));
    EXPECT_GT(countInk(image).dark, 100);
    EXPECT_EQ(countInk(image).light, 0);
    EXPECT_TRUE(manager.lines().empty()); // no rasters without effects
}

}
}
