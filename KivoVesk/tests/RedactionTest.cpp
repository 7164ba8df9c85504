/*
 * Checks pixelated redaction, from the arithmetic of single blocks up to whole rendered documents.
 * The first tests call RedactionRenderer directly, mostly on noise, and compare with sample
 * rectangles, block edges and means worked out by hand. The fixture tests go through VeskRenderer,
 * whose renders keep their tiles in a process-wide cache, so that cache is emptied before each of
 * them. The last tests cover which inputs make two cache keys equal, the order of eviction, and
 * renders on several threads while the cache is being cleared under them.
 */
#include "KivoVesk/RedactionRenderer.h"
#include "KivoVesk/RedactionTileCache.h"
#include "KivoVesk/VeskRenderer.h"

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>

namespace kivo {
namespace {

using namespace test;

constexpr double redactionNan = std::numeric_limits<double>::quiet_NaN();
constexpr double redactionInf = std::numeric_limits<double>::infinity();

// Premultiplied noise with varying alpha, so averaging shows both colour and
// transparency going wrong.
QImage noise(int width, int height, unsigned seed = 7)
{
    // The generator's sequence is fixed by the C++ standard, and taking remainders instead of
    // using a library distribution keeps the picture the same on every platform for a given seed.
    std::mt19937 random(seed);
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int alpha = int(random() % 256);
            // A premultiplied colour byte may not exceed its alpha. The + 1 lets it reach alpha
            // and keeps the divisor above zero: at alpha 0 the remainder is 0, so the pixel is
            // fully clear.
            row[4 * x + 0] = std::uint8_t(random() % (alpha + 1));
            row[4 * x + 1] = std::uint8_t(random() % (alpha + 1));
            row[4 * x + 2] = std::uint8_t(random() % (alpha + 1));
            row[4 * x + 3] = std::uint8_t(alpha);
        }
    }
    return image;
}

ImageLayer layer(const QImage& image, VeskRect frame)
{
    // Each call makes a new id, and the id is part of the tile key, so a test that wants an equal
    // key has to copy a layer instead of building it twice.
    return ImageLayer(QUuid::createUuid(), image, frame);
}

TEST(RedactionStrength, NormalisedOneWay)
{
    // Finite strengths are held between 6 and 40. Infinity of either sign becomes 12, like NaN,
    // and not the nearer limit.
    const std::pair<double, double> cases[] = {
        { 5, 6 }, { 6, 6 }, { 12.5, 12.5 }, { 40, 40 }, { 50, 40 }, { redactionNan, 12 }, { redactionInf, 12 }, { -redactionInf, 12 },
    };
    for (const auto& [given, used] : cases)
        EXPECT_EQ(RedactionRenderer::normalizedStrength(given), used) << given;
}

struct SampleCase {
    const char* name;
    VeskRect target;
    VeskRect layers;
    VeskRect expected;
};

TEST(RedactionSample, GrownToOneBlockInsideTheLayers)
{
    // The thin target spans 100 to 104, so its centre is 102 and a block of 12 starts at 96. Near
    // the layers' start, centre 3 would give -3, moved up to 0; near their end, centre 497 would
    // give 491 to 503, moved back to 488. Where the layers are 8 wide, the block shrinks to 8.
    const SampleCase cases[] = {
        { "wide enough: unchanged", VeskRect(10, 20, 30, 40), VeskRect(0, 0, 500, 500), VeskRect(10, 20, 30, 40) },
        { "thin: one block centred", VeskRect(100, 100, 4, 30), VeskRect(0, 0, 500, 500),
            VeskRect(96, 100, 12, 30) },
        { "short: one block centred", VeskRect(100, 100, 30, 2), VeskRect(0, 0, 500, 500),
            VeskRect(100, 95, 30, 12) },
        { "raised to the layers' start", VeskRect(1, 1, 4, 4), VeskRect(0, 0, 500, 500), VeskRect(0, 0, 12, 12) },
        { "lowered to the layers' end", VeskRect(495, 10, 4, 30), VeskRect(0, 0, 500, 500),
            VeskRect(488, 10, 12, 30) },
        { "never wider than the layers", VeskRect(2, 10, 4, 30), VeskRect(0, 0, 8, 500), VeskRect(0, 10, 8, 30) },
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const VeskRect sample = RedactionRenderer::sampleRect(c.target, c.layers, 12);
        EXPECT_EQ(sample.origin, c.expected.origin);
        EXPECT_EQ(sample.size, c.expected.size);
    }
}

TEST(RedactionPixelate, BlocksShareTheRemainderAndHoldTheirMeans)
{
    const QImage source = noise(100, 37);
    const QImage tile = RedactionRenderer::pixelate(source, 12);
    ASSERT_EQ(tile.size(), source.size());
    ASSERT_EQ(tile.format(), QImage::Format_RGBA8888_Premultiplied);

    // 100 / 12 gives 8 whole blocks and 37 / 12 gives 3. Edge i lies at i * 100 / 8 rounded down,
    // so widths alternate between 12 and 13 and no narrow strip is left at the end: edge 3 is 300
    // / 8 = 37.
    const int columns[] = { 0, 12, 25, 37, 50, 62, 75, 87, 100 };
    const int rows[] = { 0, 12, 24, 37 };
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 8; ++i) {
            // The mean of each byte over the block, rounded down, in every pixel.
            std::uint64_t total[4] = {};
            for (int y = rows[j]; y < rows[j + 1]; ++y)
                for (int x = columns[i]; x < columns[i + 1]; ++x)
                    for (int c = 0; c < 4; ++c)
                        total[c] += source.constScanLine(y)[4 * x + c];
            // The pixel count comes from the block's own edges, since blocks differ in size;
            // dividing by 12 * 12 throughout would darken the larger ones wrongly.
            const std::uint64_t n = std::uint64_t(rows[j + 1] - rows[j]) * (columns[i + 1] - columns[i]);
            for (int y = rows[j]; y < rows[j + 1]; ++y) {
                for (int x = columns[i]; x < columns[i + 1]; ++x) {
                    for (int c = 0; c < 4; ++c)
                        ASSERT_EQ(tile.constScanLine(y)[4 * x + c], total[c] / n)
                            << "block " << i << "," << j << " pixel " << x << "," << y << " byte " << c;
                }
            }
        }
    }
}

TEST(RedactionPixelate, FractionalStrengthRoundsTheBlockUp)
{
    // 12.5 makes blocks of 13: 26 pixels are two blocks, not three.
    const QImage tile = RedactionRenderer::pixelate(noise(26, 13), 12.5);
    // Opposite corners of the first block agree, and the colour changes between columns 12 and 13,
    // where the second block begins.
    EXPECT_EQ(tile.pixel(0, 0), tile.pixel(12, 12));
    EXPECT_NE(tile.pixel(12, 0), tile.pixel(13, 0));
}

TEST(RedactionPixelate, NarrowerThanOneBlockIsStillOneColumn)
{
    // 5 pixels across at strength 12: one column; 30 down: two rows of 15.
    const QImage tile = RedactionRenderer::pixelate(noise(5, 30), 12);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(tile.pixel(x, y), tile.pixel(0, y < 15 ? 0 : 15)) << x << "," << y;
    // Without this, a tile of one flat colour would pass the loop above.
    EXPECT_NE(tile.pixel(0, 14), tile.pixel(0, 15));
}

TEST(RedactionTile, SmallerThanOneBlockIsBlack)
{
    // Where pixelate still averages a narrow picture as one column, makeTile gives up on it: 10
    // pixels across is less than 12, so the tile is opaque black at the full size of the input.
    const QImage tile = RedactionRenderer::makeTile(noise(10, 40), 12);
    ASSERT_EQ(tile.size(), QSize(10, 40));
    EXPECT_TRUE(near(pixel(tile, 9, 39), QColor(0, 0, 0, 255), 0));
    // Strength 5 counts as 6, which fits.
    EXPECT_NE(RedactionRenderer::makeTile(noise(10, 40), 5).pixel(0, 0), qRgba(0, 0, 0, 255));
}

class RedactionTileTest : public ::testing::Test {
protected:
    // The cache outlives each test, so tiles left by an earlier one could turn an expected miss
    // into a hit.
    void SetUp() override { RedactionTileCache::shared().removeAllObjects(); }
};

TEST_F(RedactionTileTest, NoLayerUnderneathIsSolidBlack)
{
    const std::vector<ImageLayer> layers { layer(noise(50, 50), VeskRect(0, 0, 50, 50)) };
    // The target starts at 60 and the layer ends at 50, so there is nothing to average and a
    // single black pixel stands for the whole area.
    const QImage tile = VeskRenderer::redactionTile(VeskRect(60, 60, 20, 20), layers, style());
    EXPECT_EQ(tile.size(), QSize(1, 1));
    EXPECT_EQ(tile.pixel(0, 0), qRgba(0, 0, 0, 255));
}

TEST_F(RedactionTileTest, LayerNarrowerThanTheStrengthIsSolidBlack)
{
    const std::vector<ImageLayer> layers { layer(noise(10, 100), VeskRect(0, 0, 10, 100)) };
    // The sample cannot grow past the layer, so it stays 10 wide, less than one block of 12.
    const QImage tile = VeskRenderer::redactionTile(VeskRect(0, 0, 10, 50), layers, style());
    EXPECT_EQ(tile.size(), QSize(1, 1));
    EXPECT_EQ(tile.pixel(0, 0), qRgba(0, 0, 0, 255));
}

TEST_F(RedactionTileTest, ThinRedactionCropsTheMiddleOfAFullBlock)
{
    const QImage image = noise(400, 300);
    const std::vector<ImageLayer> layers { layer(image, VeskRect(0, 0, 400, 300)) };
    const QImage tile = VeskRenderer::redactionTile(VeskRect(100, 100, 4, 30), layers, style());
    // The tile has the size of the redaction, not of the larger sample its blocks were averaged
    // from.
    ASSERT_EQ(tile.size(), QSize(4, 30));
    // The sample is (96, 100, 12, 30): one block across, two down (rows 0-15, 15-30).
    const QImage expected = RedactionRenderer::pixelate(image.copy(96, 100, 12, 30), 12).copy(4, 0, 4, 30);
    // The crop starts at column 100 - 96 = 4 of the sample. Averaging just the 4 visible columns
    // would give other colours.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(tile.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
}

TEST_F(RedactionTileTest, BlocksPastTheLayersEdgeTurnTransparent)
{
    const std::vector<ImageLayer> layers { layer(solidImage(100, 100, QColor(200, 100, 50)), VeskRect(0, 0, 100, 100)) };
    // 30 wide from x = 90: two blocks of 15; the first holds 10 image columns.
    const QImage tile = VeskRenderer::redactionTile(VeskRect(90, 10, 30, 24), layers, style());
    ASSERT_EQ(tile.size(), QSize(30, 24));
    const std::uint8_t* row = tile.constScanLine(5);
    // Columns off the layer count as clear pixels in the mean, so alpha is 2550 / 15 = 170 and
    // premultiplied red falls with it to 2000 / 15 = 133.
    EXPECT_EQ(row[3], 255 * 10 / 15);
    EXPECT_EQ(row[0], 200 * 10 / 15);
    // Column 20 is in the second block, x 105 to 120, wholly past the layer's edge at 100.
    EXPECT_EQ(row[4 * 20 + 3], 0);
}

TEST_F(RedactionTileTest, CachedUntilAnInputChanges)
{
    RedactionTileCache& cache = RedactionTileCache::shared();
    EXPECT_EQ(cache.totalCostLimit(), 64 * 1024 * 1024);
    EXPECT_EQ(cache.countLimit(), 32u);

    VeskDocument document = documentWith(noise(200, 100),
        { annotation(AnnotationKind::redact(VeskRect(10, 10, 50, 40))),
            annotation(AnnotationKind::redact(VeskRect(100, 10, 50, 40))) });
    // The counters belong to the shared cache and may already hold other tests' lookups, so they
    // are compared as differences.
    const auto misses = cache.missCount();
    const QImage first = VeskRenderer::render(document, 1);
    EXPECT_EQ(cache.missCount(), misses + 2);
    EXPECT_EQ(cache.count(), 2u);
    // A tile costs its bytes: 50 * 40 pixels of 4 bytes each, 8000 per tile.
    EXPECT_EQ(cache.totalCost(), 2 * 50 * 40 * 4);

    const auto hits = cache.hitCount();
    // Rendering at another scale finds the same two tiles, so the scale must stay out of the key.
    const QImage second = VeskRenderer::render(document, 2);
    EXPECT_EQ(cache.hitCount(), hits + 2);
    EXPECT_EQ(cache.missCount(), misses + 2);

    // A new picture in the layer (even with the same frame and id) is a new key.
    document.layers[0].image = noise(200, 100, 99);
    // Both redactions lie over the changed layer, so both miss.
    VeskRenderer::render(document, 1);
    EXPECT_EQ(cache.missCount(), misses + 4);
    document.annotations[0].style.strength = 20;
    // One strength changed, so one tile is made anew and the other is found.
    VeskRenderer::render(document, 1);
    EXPECT_EQ(cache.missCount(), misses + 5);
}

TEST(RedactionTileKey, EqualInputsOnlyShareAKey)
{
    const QImage image = noise(50, 50);
    const ImageLayer base = layer(image, VeskRect(0, 0, 50, 50));
    const VeskRect target(10, 10, 20, 20);
    const std::string key = RedactionRenderer::tileKey({ base }, target, target, 12);

    ImageLayer copied = base;
    copied.image = QImage(image); // the same shared pixels
    EXPECT_EQ(RedactionRenderer::tileKey({ copied }, target, target, 12), key);

    // Each variant changes one input. Equal pixels in another bitmap count as different too: that
    // costs a tile made twice, but never shows a stale one.
    ImageLayer otherImage = base;
    otherImage.image = image.copy(); // same pixels, a different bitmap
    ImageLayer otherId = base;
    otherId.id = QUuid::createUuid();
    ImageLayer otherFrame = base;
    otherFrame.frame = VeskRect(0, 0, 50, 50.5);
    const ImageLayer elsewhere = layer(image, VeskRect(500, 500, 50, 50)); // not under the sample

    EXPECT_NE(RedactionRenderer::tileKey({ otherImage }, target, target, 12), key);
    EXPECT_NE(RedactionRenderer::tileKey({ otherId }, target, target, 12), key);
    EXPECT_NE(RedactionRenderer::tileKey({ otherFrame }, target, target, 12), key);
    // The key must carry numbers at full precision; at six significant digits, 20.000001 would
    // read as 20 and share a key.
    EXPECT_NE(RedactionRenderer::tileKey({ base }, VeskRect(10, 10, 20, 20.000001), target, 12), key);
    EXPECT_NE(RedactionRenderer::tileKey({ base }, target, VeskRect(10, 10, 21, 20), 12), key);
    EXPECT_NE(RedactionRenderer::tileKey({ base }, target, target, 12.0000001), key);
    // A layer away from the sample adds nothing to the key, so changes elsewhere keep the tile.
    EXPECT_EQ(RedactionRenderer::tileKey({ base, elsewhere }, target, target, 12), key);
}

TEST(RedactionTileCacheLimits, EvictsLeastRecentlyUsed)
{
    RedactionTileCache cache(100, 3);
    const QImage tile = RedactionRenderer::blackTile();
    cache.setObject("a", tile, 10);
    cache.setObject("b", tile, 10);
    cache.setObject("c", tile, 10);
    // The lookup itself refreshes the entry; otherwise "a" would be the oldest and go next.
    ASSERT_TRUE(cache.object("a")); // now the most recent
    cache.setObject("d", tile, 10); // over the count: "b" goes
    EXPECT_FALSE(cache.object("b"));
    EXPECT_TRUE(cache.object("a"));
    // The total would be 30 + 85 = 115. Dropping "c" leaves 105 and dropping "d" leaves 95, which
    // fits.
    cache.setObject("e", tile, 85); // over the cost: oldest go until it fits
    EXPECT_LE(cache.totalCost(), 100);
    EXPECT_TRUE(cache.object("e"));
    cache.setObject("huge", tile, 101); // never fits, never kept
    EXPECT_FALSE(cache.object("huge"));
    cache.setObject("e", tile, 5); // replacing counts the new cost only
    // Whatever else survived costs 10 apiece, so the sum holds only if the old 85 was taken off.
    EXPECT_EQ(cache.totalCost(), 5 + (cache.count() - 1) * 10);
}

TEST(RedactionTileCacheThreads, ConcurrentRendersAgreeWithOneOnTheMainThread)
{
    RedactionTileCache::shared().removeAllObjects();
    // The strengths differ (12, 9 and 30), and the second redaction, 7 wide at strength 9, needs a
    // widened sample.
    const VeskDocument document = documentWith(noise(300, 200),
        { annotation(AnnotationKind::redact(VeskRect(10, 10, 100, 80))),
            annotation(AnnotationKind::redact(VeskRect(150, 20, 7, 70)), style(VeskColor::black, 5, 18, true, 9)),
            annotation(AnnotationKind::redact(VeskRect(200, 100, 90, 90)), style(VeskColor::black, 5, 18, true, 30)),
            // Text, labels and emoji are laid out on the rendering thread too.
            annotation(AnnotationKind::text(TextContent { "Worker threads lay out text", VeskRect(10, 120, 150, 60) })),
            annotation(AnnotationKind::counter({ 180, 150 })),
            annotation(AnnotationKind::emoji(QStringLiteral("\U0001F600"), VeskRect(240, 20, 40, 40))) });
    const QImage reference = VeskRenderer::render(document, 1);
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 10; ++round) {
                // Each thread clears in rounds 0, 3, 6 and 9, so others may lose tiles in the
                // middle of a render and have to make them again.
                if (round % 3 == 0)
                    RedactionTileCache::shared().removeAllObjects();
                if (VeskRenderer::render(document, 1) != reference)
                    ++mismatches;
            }
        });
    }
    // The threads hold references to this function's locals, so they must end before it returns
    // and before the count is read.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}
}
