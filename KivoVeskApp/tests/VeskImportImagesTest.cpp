/*
 * Checks how images are read for import, from drag or clipboard data, from files and from raw
 * bytes. The images are encoded here with the PNG and TIFF codecs, fed back through the readers
 * and recognised by their sizes, which differ wherever two sources compete. The tests also fix the
 * line between input that is passed over, which gives an empty list, and input that is broken,
 * which throws.
 */
#include "KivoVeskApp/Editor/VeskImportImages.h"

#include "KivoEngines/Image/PngCodec.h"
#include "KivoEngines/Image/TiffCodec.h"
#include "Platform/Error.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtCore/QUrl>

namespace kivo {
namespace {

// Each pixel's colour follows from its position, so a shifted or flipped image shows: (3, 2) gives
// red 30, green 20, blue 90. The values wrap at 256, so x = 26 gives 4.
QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor(x * 10 % 256, y * 10 % 256, 90));
    }
    return image;
}

QByteArray bytesOf(const std::string& bytes)
{
    // The length is passed explicitly because encoded images contain zero bytes, at which a plain
    // C string would end.
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

class ImportImagesTest : public ::testing::Test {
protected:
    test::TemporaryFolder folder;
};

TEST_F(ImportImagesTest, EveryLocalFileBecomesOneImageInOrder)
{
    const auto first = folder.write("first.png", PngCodec::encode(pattern(12, 7)));
    const auto second = folder.write("second.tiff", TiffCodec::encode(pattern(5, 9)));
    QMimeData data;
    // The web address sits between the two files on purpose: it must be skipped without an error
    // and without disturbing the order of the others.
    data.setUrls({ QUrl::fromLocalFile(QString::fromStdString(first.string())),
        QUrl("https://example.invalid/remote.png"), QUrl::fromLocalFile(QString::fromStdString(second.string())) });
    // Files win over data on the same drag.
    data.setData("image/png", bytesOf(PngCodec::encode(pattern(3, 3))));

    const auto images = readImportImages(data);
    // Reading the attached data as well would add a third image, of 3 by 3.
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].size(), QSize(12, 7));
    EXPECT_EQ(images[1].size(), QSize(5, 9));
    EXPECT_EQ(images[0].pixelColor(3, 2), QColor(30, 20, 90));
}

TEST_F(ImportImagesTest, PngDataIsPreferredToTiffData)
{
    QMimeData data;
    // The TIFF is set first, so the PNG cannot win merely by being the first format added.
    data.setData("image/tiff", bytesOf(TiffCodec::encode(pattern(4, 4))));
    data.setData("image/png", bytesOf(PngCodec::encode(pattern(6, 2))));
    const auto images = readImportImages(data);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].size(), QSize(6, 2));

    QMimeData tiffOnly;
    tiffOnly.setData("image/tiff", bytesOf(TiffCodec::encode(pattern(4, 5))));
    ASSERT_EQ(readImportImages(tiffOnly).size(), 1u);
    EXPECT_EQ(readImportImages(tiffOnly)[0].size(), QSize(4, 5));
}

TEST_F(ImportImagesTest, NothingImageLikeGivesNoImages)
{
    QMimeData data;
    data.setText("just words");
    data.setUrls({ QUrl("https://example.invalid/a.png") });
    // A remote address is not fetched and plain text is no error: the caller gets an empty list
    // and no exception.
    EXPECT_TRUE(readImportImages(data).empty());
}

TEST_F(ImportImagesTest, UnreadableInputThrows)
{
    // The name says PNG but the content does not decode. EXPECT_THROW also accepts exception types
    // derived from Error.
    const auto bad = folder.write("bad.png", "this is not a picture");
    QMimeData file;
    file.setUrls({ QUrl::fromLocalFile(QString::fromStdString(bad.string())) });
    EXPECT_THROW(readImportImages(file), Error);

    // This path is never written, so the failure comes from the missing file and not from its
    // content.
    QMimeData missing;
    missing.setUrls({ QUrl::fromLocalFile(QString::fromStdString((folder / "gone.png").string())) });
    EXPECT_THROW(readImportImages(missing), Error);

    QMimeData data;
    // Begins with the PNG signature and goes on with plain text, so recognising the format is not
    // enough to succeed.
    data.setData("image/png", QByteArray("\x89PNG\r\n\x1a\n truncated", 19));
    EXPECT_THROW(readImportImages(data), Error);
}

}
}

namespace kivo {
namespace {

TEST(ImportDecodeTest, LargeImagesArriveAtMost8192PixelsAndSmallOnesUnchanged)
{
    // Long and thin, so the test stays quick: the longer side is what counts.
    QImage wide(16384, 48, QImage::Format_RGB32);
    wide.fill(QColor(10, 200, 90));
    const std::string widePng = PngCodec::encode(wide);
    // The longer side is halved from 16384 to 8192 and the other follows in proportion, from 48 to
    // 24.
    EXPECT_EQ(decodeImportImage(widePng).size(), QSize(8192, 24));
    // Turned on its side, the image is 48 by 16384, which shows that the limit applies to the
    // height too.
    EXPECT_EQ(decodeImportImage(PngCodec::encode(wide.transformed(QTransform().rotate(90)))).size(), QSize(24, 8192));
    QImage small(400, 300, QImage::Format_RGB32);
    small.fill(Qt::white);
    EXPECT_EQ(decodeImportImage(TiffCodec::encode(small)).size(), QSize(400, 300));

    test::TemporaryFolder folder;
    const auto file = folder.write("wide.png", widePng);
    // The same bytes read from a file must be held to the same limit as those decoded directly.
    const auto images = readImportImageFiles({ file });
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].size(), QSize(8192, 24));
}

TEST(ImportDecodeTest, UndecodableBytesAreACorruptFile)
{
    // Text with no signature, a signature with nothing valid behind it, and no bytes at all must
    // give the same error.
    for (std::string bytes : { std::string("not an image"), std::string("\x89PNG\r\n\x1a\n cut", 13), std::string() }) {
        try {
            decodeImportImage(bytes);
            // Reached only when decoding did not throw; without it such a case would pass
            // unnoticed.
            ADD_FAILURE() << "decoded " << bytes;
        } catch (const VeskImportError& error) {
            EXPECT_STREQ(error.what(), "The file couldn\u2019t be opened because it isn\u2019t in the correct format.");
        }
    }
}

TEST(ImportDecodeTest, OneBadFileOfSeveralFailsTheWholeImport)
{
    test::TemporaryFolder folder;
    QImage good(20, 10, QImage::Format_RGB32);
    good.fill(Qt::red);
    const auto first = folder.write("good.png", PngCodec::encode(good));
    const auto second = folder.write("text.png", "plain words");
    // The good file comes first, so it may already be decoded when the second fails; the caller
    // still gets no partial list.
    EXPECT_THROW(readImportImageFiles({ first, second }), Error);
}

}
}
