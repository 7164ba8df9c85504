/*
 * Renders hand-written PDFs to folders of PNG or JPEG images and checks the results with
 * ImageMagick and by listing the folders. The tests follow a page from its boxes and rotation,
 * through the choice of scale, to the size, colours and resolution of the image, then look at
 * naming, refused files, saved options, full disks and cancelling. A run gives one folder per PDF,
 * named after it, with one numbered image per page, and the failure tests check that a folder
 * which could not be finished is gone.
 */
#include "KivoEngines/PDF/PDFConversionError.h"
#include "KivoEngines/PDF/PDFToImages.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Recipes/RecipeError.h"
#include "Platform/CancelledError.h"

#include "PdfPeers.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using test::HandPdfPage;
using test::q;
using test::TemporaryFolder;
using test::runPeer;

// Lists one level of a folder, files and subfolders alike. The names are sorted because a
// directory iterator gives them in no fixed order, and the tests compare whole lists.
std::vector<std::string> pdfImagesFolderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives back only the kind of PDFConversionError; other exceptions pass through and fail the
// calling test. If the PDF converts after all, the failure is recorded here, and the value
// returned then merely completes the function.
PDFConversionError::Case pdfImagesFailure(const std::filesystem::path& pdf)
{
    PDFToImages operation(PDFToImages::Format::png);
    try {
        operation.run(test::engineRequest({ pdf }), {});
    } catch (const PDFConversionError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << pdf << " was converted";
    return PDFConversionError::Case::renderFailed;
}

TEST(PDFToImagesTest, PagesComeOutInTheirCropBoxTurnedAndAt300Dpi)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable("identify"), "ImageMagick identify");
    TemporaryFolder folder;
    struct Case {
        HandPdfPage page;
        const char* size; // as identify reports: format, width, height
    };
    // Expected pixels are points times 300 / 72. A full page of 612 x 792 gives 2550 x 3300; the
    // crop box from 100 100 to 400 300 is 300 x 200 points, so 1250 x 833.3, rounded to 833. A
    // rotation of 90 or 270 swaps the two sides. In the last case the crop box shrinks to the
    // 200-point media box, 833 pixels a side.
    const std::vector<Case> cases {
        { { "0 0 612 792" }, "PNG 2550 3300" },
        { { "0 0 612 792", "100 100 400 300" }, "PNG 1250 833" },
        { { "0 0 612 792", "100 100 400 300", 90 }, "PNG 833 1250" },
        { { "0 0 612 792", "100 100 400 300", 270 }, "PNG 833 1250" },
        // A crop box reaching past the media box is cut to it.
        { { "0 0 200 200", "-100 -100 300 300" }, "PNG 833 833" },
    };
    std::vector<HandPdfPage> pages;
    for (const Case& c : cases)
        pages.push_back(c.page);
    // The cases become the pages of one PDF in the same order, so the image numbered index + 1
    // belongs to cases[index]. With fewer than ten pages the numbers have no leading zero.
    const auto pdf = folder / "Boxes.pdf";
    test::writeHandPdf(pdf, pages);

    const std::vector<QUrl> outputs = PDFToImages(PDFToImages::Format::png).run(test::engineRequest({ pdf }), {});
    // This has to stop the test when it fails, since the next line reads outputs[0].
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].toLocalFile(), q(folder / "Boxes"));
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto image = folder / "Boxes" / ("Boxes-" + std::to_string(index + 1) + ".png");
        EXPECT_EQ(test::identify(image), cases[index].size) << "page " << index + 1;
    }
    // The resolution is recorded: 300 dpi is 118.11 pixels per centimetre in PNG.
    const auto density = runPeer("identify", { "-format", "%x %U", (folder / "Boxes" / "Boxes-1.png").string() });
    // 300 dots per inch divided by 2.54 centimetres per inch is 118.11. PNG stores whole pixels
    // per metre, so the value read back is close but not exact, hence the tolerance.
    EXPECT_NEAR(std::stod(density.output.toStdString()), 118.11, 0.01) << density.output.toStdString();
    EXPECT_TRUE(density.output.endsWith("PixelsPerCentimeter")) << density.output.toStdString();
}

TEST(PDFToImagesTest, TurnedPagesAreDrawnUprightOnOpaqueWhite)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable("convert"), "ImageMagick");
    TemporaryFolder folder;
    // A red square in the top left corner of a 72 x 144 point page; the page
    // is shown turned a quarter clockwise, so the square appears top right.
    HandPdfPage page { "0 0 72 144", "", 90, "1 0 0 rg 0 108 36 36 re f" };
    const auto pdf = folder / "Turned.pdf";
    test::writeHandPdf(pdf, { page });

    PDFToImages(PDFToImages::Format::png).run(test::engineRequest({ pdf }), {});
    const auto png = folder / "Turned" / "Turned-1.png";
    ASSERT_EQ(test::identify(png), "PNG 600 300");
    const auto channels = runPeer("identify", { "-format", "%[channels]", png.string() });
    EXPECT_EQ(channels.output.toStdString(), "srgb") << "no alpha channel";
    const QImage image = test::decodeWithImageMagick(png, QSize(600, 300));
    ASSERT_FALSE(image.isNull());
    // The turned page is 144 x 72 points, or 600 x 300 pixels, and the 36-point square is 150
    // pixels wide. At the top right it covers x 450 to 600 and y 0 to 150, so 525, 75 is its
    // middle. The two white samples lie in the top left and bottom right corners.
    EXPECT_EQ(image.pixelColor(525, 75), QColor(Qt::red)) << "square at the top right";
    EXPECT_EQ(image.pixelColor(75, 75), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(525, 225), QColor(Qt::white));
}

TEST(PDFToImagesTest, JpegPagesCarryTheirResolutionAndQuality)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable("identify"), "ImageMagick identify");
    TemporaryFolder folder;
    const auto pdf = folder / "Photo.pdf";
    test::writeHandPdf(pdf, { HandPdfPage { "0 0 72 72", "", 0, "0 0 1 rg 10 10 30 30 re f" } });
    // The quality is a fraction here, and 0.5 must show up as 50 in what identify estimates from
    // the file. The 72-point page is one inch wide, which makes its pixel size equal to the
    // resolution, 300.
    PDFToImages(PDFToImages::Format::jpeg, PDFToImagesOptions { 0.5 }).run(test::engineRequest({ pdf }), {});
    const auto info = runPeer("identify", { "-format", "%m %w %h %x %U %Q", (folder / "Photo" / "Photo-1.jpg").string() });
    EXPECT_EQ(info.output.toStdString(), "JPEG 300 300 300 PixelsPerInch 50");
}

TEST(PDFToImagesTest, PageNumbersArePaddedAndFoldersAreNeverReplaced)
{
    TemporaryFolder folder;
    const auto pdf = folder / "Report.pdf";
    // Ten is the smallest page count that needs two digits. Pages of 18 points are 75 pixels wide,
    // which keeps the two runs quick.
    test::writeHandPdf(pdf, std::vector<HandPdfPage>(10, HandPdfPage { "0 0 18 18" }));
    PDFToImages operation(PDFToImages::Format::png);
    operation.run(test::engineRequest({ pdf }), {});
    const std::vector<QUrl> second = operation.run(test::engineRequest({ pdf }), {});
    // Only the folder gets the number 2; the images in it keep the plain "Report-" prefix, so both
    // folders are compared with the same list.
    EXPECT_EQ(second.at(0).toLocalFile(), q(folder / "Report 2"));
    std::vector<std::string> expected;
    // The expected names run from Report-01.png to Report-10.png. With the zero their text order
    // is also their page order, which lets the list match the sorted folder listing.
    for (int page = 1; page <= 10; ++page)
        expected.push_back(std::string("Report-") + (page < 10 ? "0" : "") + std::to_string(page) + ".png");
    EXPECT_EQ(pdfImagesFolderNames(folder / "Report"), expected);
    EXPECT_EQ(pdfImagesFolderNames(folder / "Report 2"), expected);
}

TEST(PDFToImagesTest, FilesThatAreNotReadablePdfsAreRefusedByName)
{
    TemporaryFolder folder;
    const auto valid = folder / "valid.pdf";
    test::writeHandPdf(valid, { HandPdfPage { "0 0 18 18" } });
    const std::string pdf = test::readWholeFile(valid);
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<PDFConversionError::Case> failure;
    };
    // The two shifted files hold the same valid PDF behind leading spaces. After 100 spaces the
    // header is still found; after 1020 the five characters "%PDF-" end at byte 1025, just beyond
    // the first 1024 bytes in which PDF readers commonly look for it. The garbled file has a
    // proper header but a catalog without pages.
    const std::vector<Case> cases {
        { "late-header-ok.pdf", std::string(100, ' ') + pdf, std::nullopt },
        { "too-late.pdf", std::string(1020, ' ') + pdf, PDFConversionError::Case::unreadable },
        { "empty.pdf", "", PDFConversionError::Case::unreadable },
        { "notes.pdf", "just some words, no PDF at all\n", PDFConversionError::Case::unreadable },
        { "garbled.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n", PDFConversionError::Case::unreadable },
    };
    for (const Case& c : cases) {
        const auto file = folder.write(c.name, c.bytes);
        // A case without a failure must convert. The others run twice, first for the kind of error
        // and then for its wording; the second run needs no check for a missing exception, as
        // pdfImagesFailure has already recorded that.
        if (c.failure) {
            EXPECT_EQ(pdfImagesFailure(file), *c.failure) << c.name;
            try {
                PDFToImages(PDFToImages::Format::png).run(test::engineRequest({ file }), {});
            } catch (const PDFConversionError& error) {
                // U+2068 and U+2069 isolate the file name's writing direction, so that a
                // right-to-left name does not reorder the sentence around it.
                EXPECT_EQ(error.message(), std::string("Could not read PDF \"\u2068") + c.name + "\u2069\".");
            }
        } else {
            EXPECT_NO_THROW(PDFToImages(PDFToImages::Format::png).run(test::engineRequest({ file }), {})) << c.name;
        }
    }
}

TEST(PDFToImagesTest, EncryptedPdfsAreRefusedEvenWhenTheyOpenWithoutPassword)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::pdfPeersAvailable(), "qpdf");
    TemporaryFolder folder;
    const auto plain = folder / "plain.pdf";
    test::writeHandPdf(plain, { HandPdfPage { "0 0 18 18" } });
    // The password is also part of the file name, which gives each round its own PDF and its own
    // output folder to look for.
    for (const char* user : { "", "secret" }) {
        const auto locked = folder / (std::string("Locked") + user + ".pdf");
        ASSERT_EQ(runPeer("qpdf", { "--encrypt", user, "owner", "256", "--", plain.string(), locked.string() }).exitCode, 0);
        EXPECT_EQ(pdfImagesFailure(locked), PDFConversionError::Case::encrypted) << user;
        EXPECT_FALSE(std::filesystem::exists(folder / (std::string("Locked") + user)));
    }
}

TEST(PDFToImagesTest, PageScaleKeepsUnder16MegapixelsDownTo36Dpi)
{
    struct Case {
        double width, height;
        int pixelWidth, pixelHeight; // 0: refused as too large
        double dotsPerInch;
    };
    // A4-like sizes fit at 300 dpi, but 2384 x 3370 points would give about 139 million pixels.
    // The scale then falls to the square root of 16,000,000 / (2384 * 3370), about 1.411 pixels
    // per point or 101.6 dpi, and the sides are cut to 3364 x 4755. A square of 8000 points gives
    // exactly 4000 x 4000 at 36 dpi, the lowest resolution allowed; one point more is refused. The
    // 5e9 x 0.0001 page would pass on its area alone.
    const std::vector<Case> cases {
        { 612, 792, 2550, 3300, 300 },
        { 2384, 3370, 3364, 4755, 101.6 },
        { 8000, 8000, 4000, 4000, 36 },
        { 8000, 8001, 0, 0, 0 },
        // One side clamps to a pixel, the other is past the cap.
        { 5e9, 0.0001, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        if (c.pixelWidth == 0) {
            try {
                // The page number is passed only to be named in the error, which is why the
                // refused cases use 3 and expect it back.
                PDFToImages::pageScale(c.width, c.height, "Big.pdf", 3);
                ADD_FAILURE() << c.width << " x " << c.height << " was accepted";
            } catch (const PDFConversionError& error) {
                EXPECT_EQ(error, PDFConversionError::pageTooLarge("Big.pdf", 3));
                EXPECT_EQ(error.message(), "Page 3 of PDF \"\u2068Big.pdf\u2069\" exceeds the 100-megapixel image limit.");
            }
            continue;
        }
        const auto scale = PDFToImages::pageScale(c.width, c.height, "Big.pdf", 1);
        EXPECT_EQ(scale.pixels, QSize(c.pixelWidth, c.pixelHeight)) << c.width << " x " << c.height;
        // The scale is in pixels per point, and 72 points make an inch, so multiplying by 72 gives
        // dots per inch.
        EXPECT_NEAR(scale.scale * 72, c.dotsPerInch, 0.05);
    }
}

TEST(PDFToImagesTest, RecipeOptionsAreCheckedAndSummarised)
{
    PDFToImages jpeg(PDFToImages::Format::jpeg, PDFToImagesOptions { 0.9 });
    EXPECT_EQ(jpeg.recipeSummary(), "PDF to JPG \u00B7 300 DPI (16 MP cap) \u00B7 90.0%");
    EXPECT_EQ(PDFToImages(PDFToImages::Format::png).recipeSummary(), "PDF to PNG \u00B7 300 DPI (16 MP cap)");
    EXPECT_EQ(jpeg.descriptor().id, "pdf.convert.jpg");
    EXPECT_EQ(jpeg.descriptor().title, "JPG");

    const std::string saved = "{\"quality\":0.25}";
    // The second argument is the version of the saved options. The result comes back as a pointer
    // to a more general type, and the cast yields null if it is not a PDFToImages, hence the
    // assertion before it is used.
    auto configured = std::dynamic_pointer_cast<PDFToImages>(jpeg.configured({ saved.begin(), saved.end() }, 1));
    ASSERT_TRUE(configured);
    EXPECT_EQ(configured->resolvedQuality(), 0.25);
    // Saved options are compared byte by byte, so the key and the form of the number, "1.0" and
    // not "1", are fixed by this test. PNG output carries a quality as well, though its summary
    // does not show one.
    EXPECT_EQ(PDFToImages(PDFToImages::Format::png).encodeOptions(), std::vector<std::uint8_t>({ '{', '"', 'q', 'u', 'a', 'l', 'i', 't', 'y', '"', ':', '1', '.', '0', '}' }));

    const std::string tooHigh = "{\"quality\":1.5}";
    try {
        jpeg.configured({ tooHigh.begin(), tooHigh.end() }, 1);
        ADD_FAILURE() << "quality 1.5 accepted";
    } catch (const RecipeError& error) {
        EXPECT_EQ(error.errorCase(), RecipeError::Case::invalidOptions);
        EXPECT_NE(error.message().find("Quality must be between 0 and 1."), std::string::npos) << error.message();
    }
    try {
        // The same bytes were accepted as version 1 above, so the refusal can only come from the
        // version number.
        jpeg.configured({ saved.begin(), saved.end() }, 2);
        ADD_FAILURE() << "version 2 accepted";
    } catch (const RecipeError& error) {
        EXPECT_EQ(error.errorCase(), RecipeError::Case::unsupportedOptionsVersion);
    }
}

// Page images are many megabytes: they are written where they end up, so a
// small temporary volume (a tmpfs /tmp) plays no part, and a full output disk
// is a write error that leaves nothing behind there or in the temporary folder.
TEST(PDFToImagesTest, PagesAreWrittenBesideTheOutputAndAFullDiskLeavesNothing)
{
    // The rest of the test runs only inside a private mount namespace. Outside one, the helper
    // takes over and this call returns without touching the folders below.
    if (!test::inPrivateMountNamespace())
        return test::runInPrivateMountNamespace();
    TemporaryFolder folder;
    // Declared after the folder it works in, so it is destroyed before that folder is removed. It
    // must stay in scope for both runs and for the checks on what they left.
    const test::PdfSmallDisks disks(folder.path(), 64 * 1024, 8 * 1024 * 1024, 16 * 1024);
    // Fine stripes: each page's PNG is far larger than the small volumes.
    std::string stripes = "0 0 1 rg";
    // Draws 204 bars one point wide, one every three points from x = 0 to 609, over the full
    // height of the page. They are one path, filled by the single "f" added after the loop.
    for (int x = 0; x < 612; x += 3)
        stripes += " " + std::to_string(x) + " 0 1 792 re";
    stripes += " f";
    const auto pdf = folder / "Report \u00e9t\u00e9.pdf";
    test::writeHandPdf(pdf, std::vector<HandPdfPage>(2, HandPdfPage { "0 0 612 792", {}, 0, stripes }));

    PDFToImages operation(PDFToImages::Format::png);
    // An explicit output folder replaces the default place beside the input, which is how the same
    // PDF is sent first to one volume and then to another.
    const std::vector<QUrl> written = operation.run(test::engineRequest({ pdf }, FileKind::pdf, folder / "roomy"), {});
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.front().toLocalFile(), q(folder / "roomy" / "Report \u00e9t\u00e9"));
    EXPECT_EQ(pdfImagesFolderNames(folder / "roomy"), std::vector<std::string> { "Report \u00e9t\u00e9" });
    EXPECT_EQ(pdfImagesFolderNames(folder / "roomy" / "Report \u00e9t\u00e9"),
        (std::vector<std::string> { "Report \u00e9t\u00e9-1.png", "Report \u00e9t\u00e9-2.png" }));

    try {
        operation.run(test::engineRequest({ pdf }, FileKind::pdf, folder / "full"), {});
        ADD_FAILURE() << "converted onto a full disk";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_space_on_device) << error.what();
        // The job's message names this file.
        EXPECT_EQ(error.path1().filename(), "Report \u00e9t\u00e9-1.png");
    }
    // The folder for the images must be gone as well, not just the image that failed, since the
    // output location has to be entirely empty.
    EXPECT_TRUE(std::filesystem::is_empty(folder / "full")) << pdfImagesFolderNames(folder / "full").size();
    EXPECT_TRUE(std::filesystem::is_empty(folder / "tmp"));
}

TEST(PDFToImagesTest, CancellingKeepsEarlierFoldersAndLeavesNothingOfTheCancelledOne)
{
    TemporaryFolder folder;
    TemporaryFolder temporary;
    test::ScopedEnvironment environment;
    // Points temporary files at a folder of this test's own, so that its being empty at the end
    // says something about this run alone.
    environment.set("TMPDIR", temporary.path().string());
    const auto first = folder / "First.pdf";
    const auto second = folder / "Second.pdf";
    test::writeHandPdf(first, { HandPdfPage { "0 0 18 18" } });
    test::writeHandPdf(second, std::vector<HandPdfPage>(3, HandPdfPage { "0 0 18 18" }));
    CancellationToken token;
    // The run takes no token as an argument; the binding is what ties this token to the work done
    // on this thread, so it has to exist before the run starts.
    CurrentTask::Binding binding(token);
    // Cancelling from the progress callback happens inside the run itself, so the test depends
    // neither on timing nor on a second thread. The first PDF has one page and must be kept whole;
    // the second has three and must leave no folder.
    EXPECT_THROW(PDFToImages(PDFToImages::Format::png).run(test::engineRequest({ first, second }), [&](double) { token.cancel(); }),
        CancelledError);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "First"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Second"));
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

}
}
