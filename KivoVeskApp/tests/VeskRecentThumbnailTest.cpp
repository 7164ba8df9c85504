/*
 * Checks the pure image helpers behind the recent list: the scale and pixel size of a document,
 * its thumbnail, and the content hash that identifies equal pictures. Small images with known
 * pixels are built in memory and the results compared with values worked out by hand. Nothing here
 * needs the store, the disk or an event loop.
 */
#include "KivoVeskApp/Recent/VeskRecentError.h"
#include "KivoVeskApp/Recent/VeskRecentThumbnail.h"

#include "RecentTestSupport.h"

#include <QtCore/QCryptographicHash>
#include <gtest/gtest.h>

namespace kivo {
namespace {

using namespace VeskRecentThumbnail;

// The scale under test comes from the image's pixel width over its frame width, while the output
// rectangle is set separately to test the final size.
VeskDocument layerDocument(int pixelWidth, double frameWidth, double outputWidth, double outputHeight)
{
    QImage image(pixelWidth, 10, QImage::Format_RGBA8888);
    image.fill(Qt::white);
    ImageLayer layer(QUuid::createUuid(), image, VeskRect(0, 0, frameWidth, 10));
    return VeskDocument({ layer }, {}, std::nullopt, std::nullopt, VeskRect(0, 0, outputWidth, outputHeight));
}

struct SizeCase {
    int pixelWidth;
    double frameWidth;
    double outputWidth;
    double outputHeight;
    double scale;
    // Empty when the output has too many pixels to be accepted.
    std::optional<VeskPixelSize> size;
};

class RecentPixelSizeTest : public ::testing::TestWithParam<SizeCase> { };

TEST_P(RecentPixelSizeTest, ScaleAndPixelSizeFollowTheLayersAndOutput)
{
    const auto& c = GetParam();
    auto document = layerDocument(c.pixelWidth, c.frameWidth, c.outputWidth, c.outputHeight);
    EXPECT_EQ(documentScale(document), c.scale);
    EXPECT_EQ(documentPixelSize(document), c.size);
}

// In the first case 2880 / 1440 gives scale 2, so 1440 x 900 points become 2880 x 1800 pixels. A
// ratio of 1.49 yields scale 1, and a fractional width of 1440.2 is rounded up to 1441. 10000 x
// 10000 is exactly the limit of 100,000,000 pixels, and one more column exceeds it. A frame of
// zero width falls back to scale 1.
INSTANTIATE_TEST_SUITE_P(Cases, RecentPixelSizeTest,
    ::testing::Values(SizeCase { 2880, 1440, 1440, 900, 2, VeskPixelSize { 2880, 1800 } },
        SizeCase { 149, 100, 1440, 900, 1, VeskPixelSize { 1440, 900 } },
        SizeCase { 100, 100, 1440.2, 900, 1, VeskPixelSize { 1441, 900 } },
        SizeCase { 100, 100, 10000, 10000, 1, VeskPixelSize { 10000, 10000 } },
        SizeCase { 100, 100, 10001, 10000, 1, std::nullopt },
        SizeCase { 100, 0, 100, 100, 1, VeskPixelSize { 100, 100 } }));

TEST(RecentThumbnailTest, ADocumentWithoutLayersHasNoSizeAndNoThumbnail)
{
    VeskDocument empty;
    EXPECT_FALSE(documentPixelSize(empty));
    try {
        renderThumbnail(empty);
        FAIL();
    } catch (const VeskRecentError& error) {
        EXPECT_EQ(error.errorCase(), VeskRecentError::Case::invalidImage);
    }
}

TEST(RecentThumbnailTest, AspectFillCentresTheOutputInsideRoundedCorners)
{
    // 400 x 100 points: s = 1, the middle 100 points of the width show.
    QImage wide(400, 100, QImage::Format_RGBA8888);
    wide.fill(Qt::red);
    for (int y = 0; y < 100; ++y) {
        // Columns 150 to 249 are the 100 that remain once 150 are cut from each side.
        for (int x = 150; x < 250; ++x)
            wide.setPixelColor(x, y, Qt::blue);
    }
    QImage thumbnail = renderThumbnail(VeskDocument(wide, 1.0));
    ASSERT_EQ(thumbnail.size(), QSize(100, 100));
    EXPECT_EQ(thumbnail.format(), QImage::Format_RGBA8888_Premultiplied);
    // Opposite corners are fully transparent because of the rounding.
    EXPECT_EQ(thumbnail.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(thumbnail.pixelColor(99, 99).alpha(), 0);
    EXPECT_EQ(thumbnail.pixelColor(50, 50), QColor(Qt::blue));
    // Near the top edge but away from the corners, the picture must still fill the thumbnail.
    EXPECT_EQ(thumbnail.pixelColor(60, 2), QColor(Qt::blue));

    // 50 x 25 points: s = 4, drawn 200 x 100 with 50 pixels cut on each side.
    QImage small(50, 25, QImage::Format_RGBA8888);
    small.fill(Qt::green);
    for (int y = 0; y < 25; ++y) {
        // Twelve columns become 48 pixels at s = 4, just inside the 50 that are cut. Thumbnail
        // column 10 comes from source column 15, which is green.
        for (int x = 0; x < 12; ++x)
            small.setPixelColor(x, y, Qt::red);
    }
    QImage second = renderThumbnail(VeskDocument(small, 1.0));
    EXPECT_EQ(second.pixelColor(50, 50), QColor(Qt::green));
    EXPECT_EQ(second.pixelColor(10, 50).green(), 255) << "the red left strip is cut off";
}

TEST(RecentThumbnailTest, AGivenThumbnailIsEncodedUnchanged)
{
    QImage given = test::markedImage(37, 11, Qt::cyan);
    // An empty document cannot be rendered, so success here shows that the given image is used
    // instead, at its own size.
    std::string png = thumbnailPNG(VeskDocument(), given);
    QImage back = QImage::fromData(QByteArray::fromStdString(png), "PNG");
    EXPECT_EQ(back.size(), QSize(37, 11));
    EXPECT_EQ(back.pixelColor(5, 5), QColor(Qt::cyan));
}

TEST(RecentContentHashTest, HashesSizeThenPremultipliedPixels)
{
    QImage clear(1, 1, QImage::Format_RGBA8888);
    clear.fill(Qt::transparent);
    // Width 1 and height 1 as eight bytes each, highest byte first, then the four bytes of one
    // clear pixel. The length is passed explicitly because the data contains zero bytes.
    const char input[20] = { 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0 };
    auto digest = QCryptographicHash::hash(QByteArrayView(input, 20), QCryptographicHash::Sha256).toHex().toStdString();
    EXPECT_EQ(contentHash(clear), "v2:" + digest);

    // Fully transparent pixels hash alike whatever their colour.
    QImage tinted(1, 1, QImage::Format_ARGB32);
    // Premultiplying by alpha 0 turns 200, 10, 10 into zeros, the same bytes as the clear pixel.
    tinted.setPixel(0, 0, qRgba(200, 10, 10, 0));
    EXPECT_EQ(contentHash(tinted), contentHash(clear));
}

TEST(RecentContentHashTest, SizeIsPartOfTheHashAndTheLimitHolds)
{
    QImage wide(2, 1, QImage::Format_RGBA8888);
    wide.fill(Qt::black);
    QImage tall(1, 2, QImage::Format_RGBA8888);
    tall.fill(Qt::black);
    // Both images hold two black pixels and so the same pixel bytes; only the leading 2, 1 against
    // 1, 2 tells them apart.
    EXPECT_NE(contentHash(wide), contentHash(tall));
    EXPECT_FALSE(contentHash(QImage()));
    EXPECT_TRUE(isValidPixelSize(10000, 10000));
    // One pixel over the limit: the product counts, not the length of a side.
    EXPECT_FALSE(isValidPixelSize(100'000'001, 1));
    EXPECT_FALSE(isValidPixelSize(0, 5));
    // The same pixels in another storage format hash the same.
    QImage argb = test::markedImage(3, 3, QColor(10, 20, 30)).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(contentHash(argb), contentHash(test::markedImage(3, 3, QColor(10, 20, 30))));
    // Three characters of "v2:" and 64 hex digits of SHA-256.
    EXPECT_EQ(contentHash(argb)->size(), 67u);
}

}
}
