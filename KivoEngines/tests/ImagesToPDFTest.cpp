/*
 * Runs the operation that joins images into one PDF and examines the result with poppler's tools.
 * The source pictures are made once for the suite with outside programs, while each test gets its
 * own operation and looks at the output and temporary folders. A run either places one complete
 * document or leaves both folders empty, whether it stops on a bad input or is cancelled. The last
 * test needs no pictures and checks the recipe side and a run without items.
 */
#include "KivoEngines/PDF/ImagesToPDF.h"
#include "KivoEngines/Image/ImageToolError.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Recipes/RecipeError.h"
#include "Platform/CancellationToken.h"
#include "Platform/CancelledError.h"

#include "ImageEngineHarness.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace kivo {
namespace {

namespace fs = std::filesystem;

// The page sizes poppler reads, "W x H" in points, page by page.
std::vector<std::string> popplerPageSizes(const fs::path& pdf)
{
    // pdfinfo prints a size for each page only when given a page range; without one it reports a
    // single size. The range here ends at page 99.
    auto info = test::runTool(QStringLiteral("pdfinfo"), { QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("99"), test::q(pdf) });
    std::vector<std::string> sizes;
    // The iterator below points into this string, so it needs a named copy that lives until the
    // loop ends.
    const std::string text = info.output.toStdString();
    // Matches a line such as "Page    1 size: 30 x 50 pts" and captures the two numbers, which
    // become "30 x 50".
    const std::regex pageSize(R"(Page +\d+ size: +([0-9.]+) x ([0-9.]+) pts)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pageSize); it != std::sregex_iterator(); ++it)
        sizes.push_back((*it)[1].str() + " x " + (*it)[2].str());
    return sizes;
}

// The sources are static because making them starts several programs, so the tests share them and
// must not change them.
class ImagesToPDFJob : public test::ImageEngineRunTest {
protected:
    static void SetUpTestSuite()
    {
        sources = new test::TemporaryFolder;
        auto flat = [](const char* size, const char* colour, const fs::path& file) {
            return test::makeWithImageMagick({ QStringLiteral("-size"), QString::fromLatin1(size), QString::fromLatin1("xc:") + colour, test::q(file) });
        };
        // The chain stops at the first step that fails and leaves the flag false. SetUp then
        // reports the missing tools for each test, instead of letting it fail later on a file that
        // was never made.
        made = flat("80x60", "red", *sources / "a.png") && flat("30x50", "blue", *sources / "b.jpg") && flat("20x10", "green", *sources / "c.gif")
            && test::makeTurnedQuadrantJpeg(*sources / "turned.jpg")
            // A PDF locked with a password, as qpdf encrypts one.
            && test::runTool(QStringLiteral("qpdf"), { QStringLiteral("--empty"), QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"), QStringLiteral("256"), QStringLiteral("--"),
                                test::q(*sources / "locked.pdf") }).exitCode == 0;
    }
    static void TearDownTestSuite()
    {
        delete sources;
        sources = nullptr;
    }
    void SetUp() override
    {
        // The base class prepares its part first; the requirement check may end the set-up at the
        // next line.
        ImageEngineRunTest::SetUp();
        SKIP_OR_FAIL_WITHOUT_PEER(made, "ImageMagick, exiftool, qpdf and poppler");
    }

    static inline test::TemporaryFolder* sources = nullptr;
    static inline bool made = false;
    ImagesToPDF operation;
};

// Three images of three sizes: one PDF named Images.pdf, three pages in the
// order chosen, each exactly its image's size; the job counts three items.
TEST_F(ImagesToPDFJob, OnePagePerImageInSelectionOrderAtTheImagesSizes)
{
    // The order b, a, c is not alphabetical, so an operation that sorted its inputs would put the
    // 80 x 60 page first and fail.
    auto job = test::runEngineJob(operation, { *sources / "b.jpg", *sources / "a.png", *sources / "c.gif" }, out.path());
    ASSERT_TRUE(job.result.failures.empty()) << job.result.failures.front().message;
    EXPECT_EQ(test::folderNames(out.path()), std::vector<std::string> { "Images.pdf" });
    EXPECT_EQ(popplerPageSizes(out / "Images.pdf"), (std::vector<std::string> { "30 x 50", "80 x 60", "20 x 10" }));
    EXPECT_EQ(job.result.total, 3);
    EXPECT_EQ(job.result.successfulItemCount, 3);
    // Progress is reported once before the first page and once after each: 0 of 3, 1 of 3, 2 of 3,
    // 3 of 3.
    EXPECT_EQ(job.progress, (std::vector<double> { 0, 1.0 / 3, 2.0 / 3, 1.0 }));
    // The page shows the picture: poppler draws page 2 red.
    auto page = test::runTool(QStringLiteral("pdftoppm"), { QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2"), QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-singlefile"), test::q(out / "Images.pdf") });
    QImage drawn;
    ASSERT_TRUE(drawn.loadFromData(page.output, "PPM"));
    // At 72 dots an inch one point is one pixel, so the drawn page has the size of the image.
    EXPECT_EQ(drawn.size(), QSize(80, 60));
    EXPECT_EQ(test::quadrantAt(drawn, 40, 30), 'r');

    // The same image chosen twice gives two pages, as duplicates are not merged. The name
    // Images.pdf is taken by the first run, so the new document becomes "Images 2.pdf" and the old
    // one stays.
    auto again = test::runEngineJob(operation, { *sources / "a.png", *sources / "a.png" }, out.path());
    EXPECT_EQ(test::folderNames(out.path()), (std::vector<std::string> { "Images 2.pdf", "Images.pdf" }));
    EXPECT_EQ(popplerPageSizes(out / "Images 2.pdf"), (std::vector<std::string> { "80 x 60", "80 x 60" }));
    EXPECT_EQ(test::folderNames(temporary.path()), std::vector<std::string> {});
}

TEST_F(ImagesToPDFJob, OneImageNamesThePdfAndATurnedPhotoGivesAnUprightPage)
{
    auto job = test::runEngineJob(operation, { *sources / "turned.jpg" }, out.path());
    // With a single input the document takes that image's name instead of "Images".
    ASSERT_EQ(test::folderNames(out.path()), std::vector<std::string> { "turned.pdf" });
    EXPECT_EQ(popplerPageSizes(out / "turned.pdf"), std::vector<std::string> { "48 x 64" });
}

// A locked PDF, a cut file, a lying name or a declared 60,000 x 60,000 JPEG among the images: the job fails
// naming that file, and neither a PDF nor a temporary file remains.
TEST_F(ImagesToPDFJob, AnUnreadableInputFailsTheWholeDocumentAndLeavesNothing)
{
    auto hostile = test::makeHostileImages(in.path(), *sources / "a.png", *sources / "b.jpg");
    // Stops the test if the helper made fewer files than expected, since the loop would then
    // quietly cover less.
    ASSERT_EQ(hostile.size(), 3u);
    hostile.push_back(*sources / "locked.pdf");
    // A locked PDF is already turned down when the item is offered. The loop still runs it, so the
    // job itself must refuse it too.
    EXPECT_FALSE(operation.isAvailable(test::fileItemAt(*sources / "locked.pdf")));
    for (const fs::path& bad : hostile) {
        // The bad file sits between two good ones, so a failure has to discard the whole document,
        // not only the page it concerns.
        auto job = test::runEngineJob(operation, { *sources / "a.png", bad, *sources / "b.jpg" }, out.path());
        ASSERT_EQ(job.result.failures.size(), 3u) << bad; // the one request fails for all its images
        EXPECT_EQ(job.result.failures.front().message, ImageToolError::unreadable(bad.filename().string()).what());
        EXPECT_TRUE(job.result.outputs.empty());
        // Both folders are checked in each round because the rounds share them; a leftover is then
        // reported with the file that caused it.
        EXPECT_EQ(test::folderNames(out.path()), std::vector<std::string> {}) << bad;
        EXPECT_EQ(test::folderNames(temporary.path()), std::vector<std::string> {}) << bad;
    }
}

// Cancelled when the last page is drawn, before the document is placed: no
// PDF appears and the temporary document is gone.
TEST_F(ImagesToPDFJob, CancellingAfterTheLastPageLeavesNoDocument)
{
    CancellationToken token;
    // The run call below takes no token, so the binding is what lets the operation find it. It
    // must be in place before the run starts and last until it ends.
    CurrentTask::Binding binding(token);
    auto cancelAtTheEnd = [&](double fraction) {
        // The exact comparison holds because the last report is 1.0 itself. For two images the
        // reports are 0, 0.5 and 1.0, so cancelling happens after both pages are drawn.
        if (fraction == 1.0)
            token.cancel();
    };
    OperationRequest request { { test::fileItemAt(*sources / "a.png"), test::fileItemAt(*sources / "b.jpg") }, QUrl::fromLocalFile(test::q(out.path())) };
    EXPECT_THROW(operation.run(request, cancelAtTheEnd), CancelledError);
    EXPECT_EQ(test::folderNames(out.path()), std::vector<std::string> {});
    EXPECT_EQ(test::folderNames(temporary.path()), std::vector<std::string> {});
}

// The operation has no settings, so it saves an empty JSON object and rejects one that holds a
// key.
TEST(ImagesToPDFRecipe, SavesNoOptionsAndIsASingleStepTool)
{
    ImagesToPDF operation;
    auto saved = operation.encodeOptions();
    EXPECT_EQ(std::string(saved.begin(), saved.end()), "{}");
    std::string some = R"({"pages":2})";
    EXPECT_THROW(operation.configured({ some.begin(), some.end() }, 1), RecipeError);
    EXPECT_EQ(operation.recipeCapabilities().rawValue, 0x003);
    EXPECT_TRUE(operation.descriptor().combinesItems);
    // With no items the run returns an empty list, needs no destination and does not throw. Any
    // call to the progress function counts as a failure.
    EXPECT_TRUE(operation.run({ {}, std::nullopt }, [](double) { ADD_FAILURE() << "progress without items"; }).empty());
}

}
}
