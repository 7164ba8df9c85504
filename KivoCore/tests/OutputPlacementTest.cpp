/*
 * Checks how an output file gets its name and its place. OutputNamer computes a URL and asks a
 * callback whether a name is taken, so its tests need no files and can script the answers.
 * OutputPlacer goes on to move a produced file to that name, so its tests work in temporary
 * folders and look at what is left on disk. Two of them pass in their own move function, one to
 * lose a race and one to fail on each call, which shows that a taken name leads to another try, up
 * to a limit.
 */
#include "KivoCore/Jobs/OutputNamer.h"
#include "Platform/AtomicFile.h"

#include "TestFileUrl.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace kivo {
namespace {

using test::pathUrl;

TEST(OutputNamer, NamesFollowBaseTagCounterExtension)
{
    struct Case {
        const char* input;
        // No value keeps the input's own extension, while an empty string drops it: "clip.mov"
        // with "" becomes "clip".
        std::optional<std::string> extension;
        // No value adds nothing, but an empty tag still adds its brackets, as in "clip ().mov".
        std::optional<std::string> tag;
        // Names in use in the output folder. The counter starts at 2 and takes the first gap, so
        // with "a.txt" and "a 3.txt" taken the answer is "a 2.txt".
        std::set<std::string> taken;
        const char* expected;
    };
    // Only some endings count as double extensions: "x.tar.bz2" gets its tag before ".tar.bz2",
    // but "x.tar.zst" gets it before ".zst" alone. A new extension replaces both parts, so
    // "Logs.tar.gz" becomes "Logs.zip".
    const Case cases[] = {
        { "photo.HEIC", "jpg", {}, {}, "photo.jpg" },
        { "photo.HEIC", "jpg", {}, { "photo.jpg" }, "photo 2.jpg" },
        { "photo.HEIC", "jpg", {}, { "photo.jpg", "photo 2.jpg" }, "photo 3.jpg" },
        { "a.txt", {}, {}, { "a.txt", "a 3.txt" }, "a 2.txt" },
        { "report.pdf", {}, "compressed", {}, "report (compressed).pdf" },
        { "report.pdf", {}, "compressed", { "report (compressed).pdf" }, "report (compressed) 2.pdf" },
        { "Logs.TAR.GZ", {}, "compressed", {}, "Logs (compressed).TAR.GZ" },
        { "Logs.tar.gz", "zip", {}, {}, "Logs.zip" },
        { "x.tar.bz2", {}, "a", {}, "x (a).tar.bz2" },
        { "x.tar.zst", {}, "a", {}, "x.tar (a).zst" },
        { "notes", {}, "cropped", {}, "notes (cropped)" },
        { "notes", "txt", {}, {}, "notes.txt" },
        { "clip.mov", "", {}, {}, "clip" },
        { "clip.mov", {}, "", {}, "clip ().mov" },
        { "Ảnh chụp.png", "webp", {}, { "Ảnh chụp.webp" }, "Ảnh chụp 2.webp" },
    };
    for (const Case& c : cases) {
        // Compares the last part of the path only; that the URL lies in "/out" is checked by the
        // expectation below.
        auto exists = [&](const QUrl& url) { return c.taken.count(url.fileName().toStdString()) > 0; };
        QUrl out = OutputNamer::destination(QUrl::fromLocalFile(QString("/in/") + QString::fromUtf8(c.input)),
            { c.extension, c.tag, QUrl::fromLocalFile("/out") }, exists);
        EXPECT_EQ(out.toLocalFile().toStdString(), std::string("/out/") + c.expected) << c.input;
    }
    // With no output folder given, the result goes beside the input.
    QUrl beside = OutputNamer::destination(QUrl::fromLocalFile("/in/a.png"), { "jpg", {}, {} }, [](const QUrl&) { return false; });
    EXPECT_EQ(beside.toLocalFile(), "/in/a.jpg");
    // A folder's URL may end in "/": its name is still the base, beside it.
    QUrl archive = OutputNamer::destination(QUrl::fromLocalFile("/in/Photos/"), { "zip", {}, {} }, [](const QUrl&) { return false; });
    EXPECT_EQ(archive.toLocalFile(), "/in/Photos.zip");
}

// A long name plus its tag would pass the 255 bytes a file name may have:
// the base gives way, by whole characters, and the tag, counter and extension
// stay. Placed for real, so the file system itself judges the length.
TEST(OutputPlacer, LongNamesAreShortenedToFitAFileName)
{
    // Each round adds three bytes, one for the letter and two for the accent, 300 in all. That is
    // over the limit even without a tag, which works because the source is only a URL here and is
    // never created.
    std::string decomposed;
    for (int i = 0; i < 100; ++i)
        decomposed += "e\xCC\x81"; // "é" as a letter and a combining accent
    std::string vietnamese;
    for (int i = 0; i < 80; ++i)
        vietnamese += "\xE1\xBB\xAF"; // "ữ", three bytes
    const std::string longAscii(240, 'r');
    struct Case {
        std::string base;
        std::size_t characterBytes;
    };
    // The tail " (compressed).pdf" takes 17 bytes and leaves 238 for the base: the ASCII name
    // keeps 238 of its 240, the other two keep 237, which is 79 characters of three bytes. The
    // second copy's tail takes 19 and leaves 236, so those bases shrink to 234.
    const Case cases[] = { { longAscii, 1 }, { vietnamese, 3 }, { decomposed, 3 } };
    for (const Case& c : cases) {
        test::TemporaryFolder folder;
        std::filesystem::create_directory(folder / "out");
        const QUrl source = QUrl::fromLocalFile(QString::fromStdString((folder / "in").string() + "/") + QString::fromStdString(c.base + ".pdf"));
        const QUrl out = QUrl::fromLocalFile(QString::fromStdString((folder / "out").string()));
        for (int copy = 1; copy <= 2; ++copy) {
            auto produced = folder.write("work/result.pdf", "%PDF");
            QUrl placed = OutputPlacer::place(QUrl::fromLocalFile(QString::fromStdString(produced.string())), source, { {}, "compressed", out });
            const std::string name = std::filesystem::path(placed.toLocalFile().toStdString()).filename().string();
            const std::string tail = copy == 1 ? " (compressed).pdf" : " (compressed) 2.pdf";
            EXPECT_LE(name.size(), 255u);
            // Ends the test if the name is too short, since the subtraction below would wrap
            // around and substr would throw.
            ASSERT_GT(name.size(), tail.size());
            EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
            const std::string base = name.substr(0, name.size() - tail.size());
            EXPECT_EQ(c.base.compare(0, base.size(), base), 0) << "the base keeps its beginning";
            EXPECT_GT(name.size(), 255u - c.characterBytes) << "only as much is cut as the limit needs";
            EXPECT_EQ(base.size() % c.characterBytes, 0u) << "no character is cut in half";
            EXPECT_TRUE(std::filesystem::exists(placed.toLocalFile().toStdString()));
        }
    }
}

TEST(OutputNamer, RefusesNamesThatLeaveTheFolderAndEndlessSearches)
{
    // A separator is refused in the extension and in the tag, and so is a NUL byte. The explicit
    // length 4 keeps the NUL inside the string; without it the text would end after "pn".
    const OutputNamer::Naming refused[] = {
        { "../../etc/x", {}, {} },
        { {}, "a/../../b", {} },
        { {}, "tag/", {} },
        { std::string("pn\0g", 4), {}, {} },
    };
    for (const auto& naming : refused)
        EXPECT_THROW(OutputNamer::destination(QUrl::fromLocalFile("/in/a.png"), naming, [](const QUrl&) { return false; }), OutputNamingError);
    int asked = 0;
    EXPECT_THROW(OutputNamer::destination(QUrl::fromLocalFile("/in/a.png"), {}, [&](const QUrl&) { ++asked; return true; }), OutputNamingError);
    EXPECT_EQ(asked, OutputNamer::maximumCounter); // the plain name and 2...maximum
}

TEST(OutputPlacer, NamesTakenMeanwhileAreSkippedAndNeverReplaced)
{
    test::TemporaryFolder folder;
    std::filesystem::create_directory(folder / "out");
    auto produced = folder.write("work/result.bin", "new bytes");
    folder.write("out/photo.jpg", "first");
    // Another writer takes "photo 2.jpg" between our search and our move.
    int moves = 0;
    // The first call creates the very file it is about to move to, so moveNoReplace finds the name
    // taken. The stream is a temporary that closes at the end of its statement, so "racer" is in
    // the file before the move is tried.
    auto racingMove = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
        if (++moves == 1)
            std::ofstream(to) << "racer";
        moveNoReplace(from, to);
    };
    // The search skips "photo.jpg" and picks "photo 2.jpg", the first move loses that name, and
    // the second goes to "photo 3.jpg". The HEIC file lends only its name and does not exist.
    QUrl placed = OutputPlacer::place(pathUrl(produced), pathUrl(folder / "in" / "photo.HEIC"), { "jpg", {}, pathUrl(folder / "out") }, racingMove);
    EXPECT_EQ(placed.fileName(), "photo 3.jpg");
    EXPECT_EQ(moves, 2);
    EXPECT_EQ(folder.read("out/photo.jpg"), "first");
    EXPECT_EQ(folder.read("out/photo 2.jpg"), "racer");
    EXPECT_EQ(folder.read("out/photo 3.jpg"), "new bytes");
    EXPECT_FALSE(std::filesystem::exists(produced));

    // Without a race the real move places it under the next free name.
    auto second = folder.write("work/second.bin", "second");
    EXPECT_EQ(OutputPlacer::place(pathUrl(second), pathUrl(folder / "in" / "photo.HEIC"), { "jpg", {}, pathUrl(folder / "out") }).fileName(), "photo 4.jpg");
}

TEST(OutputPlacer, GivesUpAfterAThousandTakenNamesAndAtOnceOnOtherErrors)
{
    test::TemporaryFolder folder;
    auto produced = folder.write("result.bin", "x");
    int moves = 0;
    // Reports a taken name without creating or moving anything, so the produced file is still
    // there for the check after this one.
    auto alwaysTaken = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
        ++moves;
        throw std::filesystem::filesystem_error("taken", from, to, std::make_error_code(std::errc::file_exists));
    };
    try {
        OutputPlacer::place(pathUrl(produced), pathUrl(folder / "a.png"), {}, alwaysTaken);
        // Reached only when place returns normally, which would otherwise leave the error code
        // unchecked.
        FAIL();
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_exists);
    }
    EXPECT_EQ(moves, 1000);

    // A missing output folder fails on the first move, and the output stays.
    EXPECT_THROW(OutputPlacer::place(pathUrl(produced), pathUrl(folder / "a.png"), { {}, {}, pathUrl(folder / "missing") }), std::filesystem::filesystem_error);
    EXPECT_TRUE(std::filesystem::exists(produced));
}

}
}
