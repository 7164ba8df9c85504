/*
 * Checks that importing HTML loads nothing but inline data and, when a folder is given, pictures
 * that really lie inside it. The import tests build a page whose forbidden addresses lead to red
 * content and whose permitted picture is green, then count image fragments, denied requests and
 * drawn pixels. A red pixel thus means that something outside was read, and green ones prove that
 * the permitted picture was decoded and not merely kept as a reference. The last test asks the
 * address rule directly, without a document.
 */
#include "KivoEngines/Document/HTML/OfflineHTMLResources.h"

#include "DocumentPeers.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QBuffer>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextBlock>

#include <gtest/gtest.h>

namespace kivo {
namespace {

// A solid square of 40 x 40 pixels as PNG bytes. The tests use its 1600 pixels as the least they
// must find when it is drawn.
QByteArray offlineHTMLPng(QColor colour)
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Walks the fragments of each block, where Qt keeps a picture as a character with an image format.
// It looks at the finished document, so a picture dropped on import is not counted.
int offlineHTMLImageCount(QTextDocument& document)
{
    int images = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            images += fragment.fragment().charFormat().isImageFormat() ? 1 : 0;
    return images;
}

// Counts pixels close to the colour in the document drawn on white.
int offlineHTMLPixels(QTextDocument& document, QColor colour)
{
    // The width has to be set first, because the height used for the canvas follows from the
    // layout.
    document.setTextWidth(400);
    QImage canvas(400, int(document.size().height()) + 10, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the canvas before the
        // pixels are read.
        QPainter painter(&canvas);
        document.drawContents(&painter);
    }
    int count = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            const QColor pixel = canvas.pixelColor(x, y);
            // The three channel differences are added up and must stay below 30, which lets slight
            // blending through: against pure red, (255, 20, 5) gives 25 and counts, while white
            // gives 510 and does not. The comparison adds 1 or 0.
            count += std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) + std::abs(pixel.blue() - colour.blue()) < 30;
        }
    return count;
}

TEST(OfflineHTMLTest, OnlyInlineDataIsLoadedAndNothingOutsideIsRead)
{
    test::TemporaryFolder folder;
    // A red picture and a red style sheet on this machine, which the page
    // points at by path, by file address and by web address.
    const auto red = folder / "red.png";
    const QByteArray redPng = offlineHTMLPng(Qt::red);
    folder.write("red.png", redPng.toStdString());
    // Colours both the text and its background, so that applying the sheet would leave plenty of
    // red even without any picture.
    folder.write("red.css", "p { color: #ff0000; background-color: #ff0000 }");
    const QByteArray greenData = "data:image/png;base64," + offlineHTMLPng(Qt::green).toBase64();
    const QByteArray html = "<html><head><link rel=\"stylesheet\" href=\"file://" + QByteArray::fromStdString((folder / "red.css").string())
        + "\"></head><body background=\"file://" + QByteArray::fromStdString(red.string()) + "\">"
        + "<p>words</p>"
        + "<img src=\"" + QByteArray::fromStdString(red.string()) + "\">"
        + "<img src=\"file://" + QByteArray::fromStdString(red.string()) + "\">"
        + "<img src=\"file:///etc/passwd\">"
        + "<img src=\"http://127.0.0.1:9/red.png\">"
        + "<img src=\"" + greenData + "\">"
        + "</body></html>";

    const auto document = importOfflineHTML(html);
    EXPECT_EQ(offlineHTMLImageCount(*document), 1) << "only the inline picture stays";
    // A lower bound and not an exact count; the page names six outside addresses: the sheet, the
    // background and four pictures.
    EXPECT_GE(document->deniedRequestCount(), 5);
    EXPECT_EQ(offlineHTMLPixels(*document, Qt::red), 0) << "nothing red was read from the files";
    EXPECT_GE(offlineHTMLPixels(*document, Qt::green), 40 * 40) << "the inline picture is drawn";
    EXPECT_NE(document->toPlainText().indexOf(QStringLiteral("words")), -1);
}

TEST(OfflineHTMLTest, OwnPicturesAreKeptAndNothingOutsideTheirFolderIsRead)
{
    test::TemporaryFolder folder;
    // The converter's pictures folder holds a green picture; beside it, outside,
    // a red one, reached by "..", by its path and through a link inside.
    std::filesystem::create_directories(folder / "pictures" / "media");
    // The letter outside ASCII is percent-encoded in the page's address, so the picture is found
    // only if the address is decoded as UTF-8.
    folder.write("pictures/media/grün.png", offlineHTMLPng(Qt::green).toStdString());
    const auto red = folder.write("red.png", offlineHTMLPng(Qt::red).toStdString());
    // The link's own path lies inside the folder but its target does not, so comparing paths
    // without resolving links would let it through.
    std::filesystem::create_symlink(red, folder / "pictures" / "media" / "link.png");
    struct Case {
        const char* address;
        bool kept;
    };
    // Besides climbing out with "..", the refused addresses include a missing file, one with an
    // explicit file scheme and one that names a host.
    const std::vector<Case> cases { { "./media/gr%C3%BCn.png", true }, { "media/../../red.png", false }, { "../red.png", false },
        { "media/link.png", false }, { "media/missing.png", false }, { "file:media/link.png", false }, { "//localhost/red.png", false } };
    QByteArray html = "<html><body><p>words</p><img src=\"" + QByteArray::fromStdString(red.string()) + "\">";
    for (const Case& c : cases)
        html += "<img src=\"" + QByteArray(c.address) + "\">";
    html += "</body></html>";

    const auto document = importOfflineHTML(html, folder / "pictures");
    EXPECT_EQ(offlineHTMLImageCount(*document), 1) << "only the picture inside the folder stays";
    // The page holds eight pictures: the absolute path and the seven cases. One is kept, so seven
    // are denied, which happens to equal the number of cases. The missing file counts as denied
    // too.
    EXPECT_EQ(document->deniedRequestCount(), std::int64_t(cases.size()));
    EXPECT_EQ(offlineHTMLPixels(*document, Qt::red), 0) << "nothing red was read from outside the folder";
    EXPECT_GE(offlineHTMLPixels(*document, Qt::green), 40 * 40) << "the document's own picture is drawn";
    // The picture is the document's own: drawn again after its file is gone.
    std::filesystem::remove_all(folder / "pictures");
    EXPECT_GE(offlineHTMLPixels(*document, Qt::green), 40 * 40);
}

TEST(OfflineHTMLTest, SchemesAreJudgedWithoutRegardToCase)
{
    struct Case {
        const char* address;
        bool allowed;
    };
    // A relative address is refused here although the test above keeps one: this check sees only
    // the address and knows of no folder.
    for (const Case& c : { Case { "data:text/plain,hi", true }, Case { "DATA:text/plain,hi", true }, Case { "about:blank", true },
             Case { "About:blank", true }, Case { "https://example.com/a.png", false }, Case { "file:///etc/passwd", false },
             Case { "relative/picture.png", false }, Case { "ftp://example.com/x", false } })
        EXPECT_EQ(OfflineHTMLResources::allowsResource(QUrl(QString::fromUtf8(c.address))), c.allowed) << c.address;
}

}
}
