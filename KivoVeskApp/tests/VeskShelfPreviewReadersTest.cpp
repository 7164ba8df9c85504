// The shelf's page counts and movie lengths as the program installs them:
// read through the PDF and media engines from real files (a PDF checked by
// pdfinfo, a movie made by ffmpeg), off the main thread.

#include "KivoActions/Shelf/FloatShelf.h"
#include "KivoVeskApp/Operations/VeskShelfPreviewReaders.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "testsupport/EventLoopWait.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QColor>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <gtest/gtest.h>

#include <fstream>

using namespace kivo;

namespace veskShelfPreviewReadersTestLocal {

// The PDF and the movie are made once for the whole suite and shared through statics, since
// starting two programs for each test would be slow. SetUpTestSuite only records how that went;
// SetUp judges the flags before each test, so a broken fixture shows up as a skip or failure of
// the tests that need it.
class ShelfPreviewReaders : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Made before the check for the programs, so the folder exists even when the early return
        // is taken, and TearDownTestSuite deletes it in both cases.
        s_folder = new test::TemporaryFolder;
        s_peers = test::programIsAvailable(QStringLiteral("ffmpeg")) && test::programIsAvailable(QStringLiteral("pdfinfo"));
        if (!s_peers)
            return;
        // Three pages, as pdfinfo reads them.
        {
            // The inner braces destroy the painter and then the writer. That finishes the PDF on
            // disk before pdfinfo opens it below.
            QPdfWriter writer(QString::fromStdString(pdf().string()));
            writer.setPageSize(QPageSize(QPageSize::A6));
            QPainter painter(&writer);
            for (int page = 1; page <= 3; ++page) {
                // A new writer already stands on its first page, so newPage is called only before
                // pages 2 and 3: two calls, three pages.
                if (page > 1)
                    writer.newPage();
                painter.drawText(40, 80, QStringLiteral("Page %1").arg(page));
            }
        }
        const test::HelperRun info = test::runHelperProcess(QStringLiteral("pdfinfo"), { QString::fromStdString(pdf().string()) });
        s_pdfInfo = info.output + info.error;
        // pdfinfo prints many lines, so the multiline option lets ^ and $ match at each of them.
        // The $ keeps "Pages: 30" from passing as 3.
        s_pdfPages = info.succeeded && QString::fromStdString(info.output).contains(QRegularExpression(QStringLiteral("^Pages:\\s+3$"), QRegularExpression::MultilineOption));
        // One second at 10 frames a second, 320 by 240. The thumbnail and duration checks below
        // rest on these numbers.
        const test::HelperRun movie = test::runHelperProcess(QStringLiteral("ffmpeg"),
            { "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=duration=1:size=320x240:rate=10", "-pix_fmt", "yuv420p",
                QString::fromStdString(movieFile().string()) });
        s_movieMade = movie.succeeded;
        // Each stream is a temporary that closes at the end of its statement, so the bytes are on
        // disk before a test reads them. This one has a PDF's first line but no pages; the other
        // has only a movie's extension.
        std::ofstream(s_folder->path() / "not really.pdf") << "%PDF-1.4\nnothing follows\n";
        std::ofstream(s_folder->path() / "not really.mp4") << "plain text";
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }
    void SetUp() override
    {
        // Must come first: without the programs SetUpTestSuite returns early and the other two
        // flags stay false, which would read as a failed fixture.
        SKIP_OR_FAIL_WITHOUT_PEER(s_peers, "ffmpeg and pdfinfo");
        ASSERT_TRUE(s_pdfPages) << "the fixture PDF is not three pages: " << s_pdfInfo;
        ASSERT_TRUE(s_movieMade) << "ffmpeg made no movie";
    }
    static std::filesystem::path pdf() { return s_folder->path() / "three pages.pdf"; }
    static std::filesystem::path movieFile() { return s_folder->path() / "one second.mp4"; }
    static QUrl url(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

    static test::TemporaryFolder* s_folder;
    static bool s_peers;
    static bool s_pdfPages;
    static bool s_movieMade;
    static inline std::string s_pdfInfo;
};

test::TemporaryFolder* ShelfPreviewReaders::s_folder = nullptr;
bool ShelfPreviewReaders::s_peers = false;
bool ShelfPreviewReaders::s_pdfPages = false;
bool ShelfPreviewReaders::s_movieMade = false;

}
using namespace veskShelfPreviewReadersTestLocal;

TEST_F(ShelfPreviewReaders, ReadPageCountsAndDurationsAndNothingFromFilesThatOnlyLookThePart)
{
    const ShelfPreviewLoader::Sources sources = veskShelfPreviewSources();
    EXPECT_EQ(sources.pageCount(url(pdf())), std::optional<int>(3));
    const std::optional<double> seconds = sources.movieDuration(url(movieFile()));
    ASSERT_TRUE(seconds.has_value());
    // At 10 frames a second one frame lasts 0.1 s, so the tolerance allows a length that is off by
    // one frame but not by two.
    EXPECT_NEAR(*seconds, 1.0, 0.15);
    // A file that cannot be read gives no value rather than a count of 0, and a missing file does
    // the same.
    EXPECT_EQ(sources.pageCount(url(s_folder->path() / "not really.pdf")), std::nullopt);
    EXPECT_EQ(sources.movieDuration(url(s_folder->path() / "not really.mp4")), std::nullopt);
    EXPECT_EQ(sources.pageCount(url(s_folder->path() / "missing.pdf")), std::nullopt);

    // Pictures: the first page, white, in an A6 page's proportions; the
    // movie's first frame (ffmpeg's test pattern), in its own.
    const std::optional<QImage> page = sources.thumbnail(url(pdf()), ShelfPreviewLoader::thumbnailPixelSize);
    ASSERT_TRUE(page.has_value());
    // The longer side fills the thumbnail size. A6 is 105 by 148 mm upright, so here that is the
    // height, and the width follows at about 0.71 of it.
    EXPECT_EQ(page->height(), ShelfPreviewLoader::thumbnailPixelSize);
    EXPECT_NEAR(double(page->width()) / page->height(), 105.0 / 148.0, 0.02);
    EXPECT_EQ(page->pixelColor(2, 2).rgb(), QColor(Qt::white).rgb());
    const std::optional<QImage> frame = sources.thumbnail(url(movieFile()), ShelfPreviewLoader::thumbnailPixelSize);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->width(), ShelfPreviewLoader::thumbnailPixelSize);
    // The movie is wider than high, so its width fills the size. The multiplication comes first: a
    // size of 256 would give 256 * 240 / 320 = 192, while 240 / 320 alone is 0 in integers.
    EXPECT_EQ(frame->height(), ShelfPreviewLoader::thumbnailPixelSize * 240 / 320);
    EXPECT_EQ(sources.thumbnail(url(s_folder->path() / "not really.pdf"), ShelfPreviewLoader::thumbnailPixelSize), std::nullopt);
    EXPECT_EQ(sources.thumbnail(url(s_folder->path() / "not really.mp4"), ShelfPreviewLoader::thumbnailPixelSize), std::nullopt);
}

TEST_F(ShelfPreviewReaders, TheShelfShowsPagesAndLengthThroughTheInstalledReaders)
{
    auto defaults = Defaults::inMemory();
    FloatShelf shelf(Clock::system(), *defaults);
    shelf.setPreviewSources(veskShelfPreviewSources());
    shelf.add({ FileItem(url(pdf())), FileItem(url(movieFile())) });
    shelf.startPreviewTasks();
    // The entries arrive while events run. Both must be there before going on, because at() throws
    // for a missing key.
    ASSERT_TRUE(test::waitWithEvents([&] { return shelf.metadata().size() == 2; }));
    const std::string pdfLine = shelf.metadata().at(url(pdf()));
    const std::string movieLine = shelf.metadata().at(url(movieFile()));
    // The separators on both sides make the match exact: "13 pages" would not pass for "3 pages".
    EXPECT_NE(pdfLine.find(" · 3 pages · "), std::string::npos) << pdfLine;
    EXPECT_NE(movieLine.find(" · 0:01 · "), std::string::npos) << movieLine;
    // Pictures are saved only when the variable names a folder; nothing is checked in this block.
    if (const char* dir = std::getenv("KIVO_SCREENSHOT_DIR")) {
        shelf.show();
        shelf.expand();
        test::waitWithEvents([&] { return shelf.panel() && shelf.panel()->isVisible(); });
        shelf.panel()->grab().save(QString::fromLocal8Bit(dir) + "/shelf-pdf-movie-grid.png");
        shelf.setListMode(true);
        QCoreApplication::processEvents();
        shelf.panel()->grab().save(QString::fromLocal8Bit(dir) + "/shelf-pdf-movie.png");
    }
}
