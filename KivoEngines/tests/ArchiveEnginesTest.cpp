// Archive creation and extraction through the real bsdtar, with archives made
// by zip, tar, 7z and Python's tarfile, and results read back by unzip and tar.

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/Archive/ArchiveCompressedStream.h"
#include "KivoEngines/Archive/ArchiveCreation.h"
#include "KivoEngines/Archive/ArchiveExtraction.h"
#include "KivoEngines/Archive/ArchiveToolProcess.h"
#include "KivoEngines/Archive/ArchiveToolRunner.h"
#include "KivoEngines/Archive/ExtractionError.h"
#include "Platform/CancelledError.h"
#include "Platform/Localization.h"
#include "testsupport/FileContents.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PythonInterpreter.h"
#include "testsupport/PeerRequirement.h"
#include "KivoEngines/tests/EngineScratchCheck.h"
#include "KivoEngines/tests/SleepingStandIn.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

#include <algorithm>
#include <fstream>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {
namespace {

using test::HelperRun;
using test::runHelperProcess;

QString archivePath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Runs a peer in a folder; fails the calling test when it fails.
::testing::AssertionResult runArchivePeer(const QString& program, const QStringList& arguments, const std::filesystem::path& folder)
{
    auto environment = QProcessEnvironment::systemEnvironment();
    // With `sh -c`, the first argument after the script becomes $0 and the rest become "$@". The
    // folder therefore travels as $0 and the program with its arguments as "$@", so spaces and
    // quotes in them need no escaping. `exec` puts the peer in the shell's place, so its exit
    // status is the one reported, and a failed `cd` stops before the peer starts.
    QStringList all { QStringLiteral("-c"), QStringLiteral("cd \"$0\" && exec \"$@\""), archivePath(folder), program };
    all += arguments;
    const HelperRun run = runHelperProcess(QStringLiteral("/bin/sh"), all, environment);
    if (run.succeeded)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << program.toStdString() << " " << arguments.join(' ').toStdString() << ": " << run.error;
}

// The names a peer lists, one a line, sorted.
std::vector<std::string> listedNames(const QString& program, const QStringList& arguments)
{
    const HelperRun run = runHelperProcess(program, arguments);
    std::vector<std::string> names;
    for (const QString& line : QString::fromStdString(run.output).split(u'\n', Qt::SkipEmptyParts))
        names.push_back(line.toStdString());
    // Sorting by bytes makes the peer's own order irrelevant, but expected lists must follow the
    // same order: "Trip.2024/" comes before "notes 2.txt" because capitals sort first, and "notes
    // 2.txt" before "notes.txt" because a space sorts before a dot.
    std::sort(names.begin(), names.end());
    return names;
}

// Every file under a folder with its bytes, by relative path; links as "-> target".
std::map<std::string, std::string> treeContents(const std::filesystem::path& root)
{
    std::map<std::string, std::string> contents;
    for (std::filesystem::recursive_directory_iterator walk(root), end; walk != end; ++walk) {
        const std::string relative = std::filesystem::relative(walk->path(), root).string();
        // The link test has to come first: is_regular_file() and is_directory() follow links, so a
        // link to a file would otherwise be recorded as that file's bytes. The walk does not
        // descend into linked folders either. Real folders get a trailing slash and an empty
        // value, which tells an empty folder from an empty file and lets a comparison notice a
        // missing one.
        if (walk->is_symlink())
            contents[relative] = "-> " + std::filesystem::read_symlink(walk->path()).string();
        else if (walk->is_regular_file()) {
            std::ifstream in(walk->path(), std::ios::binary);
            contents[relative] = std::string(std::istreambuf_iterator<char>(in), {});
        } else if (walk->is_directory())
            contents[relative + "/"] = "";
    }
    return contents;
}

// One missing tool is enough to answer no, because the tests share this fixture and mix the peers
// freely.
bool archivePeersAvailable()
{
    for (const char* program : { ArchiveToolProcess::archiverPath, "zip", "unzip", "7z", "tar", "python3" })
        if (!test::programIsAvailable(QString::fromLatin1(program)))
            return false;
    return true;
}

// Gives each test four separate folders: `sources` holds what gets archived, `work` the archives
// and whatever the peers make, `output` receives extractions, and `scratch` stands in for the
// temporary and state folders. Because they are apart, a test can demand that one of them is empty
// or unchanged without allowing for the others.
class ArchiveEnginesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(archivePeersAvailable(), "bsdtar, zip, unzip, 7z, tar and python3");
        // Both variables must point into `scratch` before an engine runs. That is what lets
        // scratchIsEmpty() find leftovers of a job, and it keeps the tests out of the real user's
        // state folder.
        environment.set("TMPDIR", scratch.path().string());
        environment.set("XDG_STATE_HOME", scratch.path().string());
        // The tree is chosen for its awkward names. "Trip.2024" is a folder whose name looks as if
        // it had an extension, two files are both called notes.txt so that they collide in one
        // archive, and .DS_Store lies at three levels while .hidden is an ordinary hidden file.
        // Tests compare these names and bytes literally, so a change here changes their expected
        // lists too.
        sources.write("report.pdf", "%PDF-1.4 report");
        sources.write("Trip.2024/day1.txt", "beach");
        sources.write("Trip.2024/.hidden", "kept");
        sources.write("Trip.2024/.DS_Store", "finder");
        sources.write("Trip.2024/photos/.DS_Store", "finder");
        sources.write("Trip.2024/photos/a.jpg", "jpeg bytes");
        sources.write("one/notes.txt", "first notes");
        sources.write("two/notes.txt", "second notes");
        sources.write(".DS_Store", "finder");
    }

    static FileItem item(const std::filesystem::path& path) { return FileItem(QUrl::fromLocalFile(archivePath(path))); }
    static std::filesystem::path local(const QUrl& url) { return url.toLocalFile().toStdString(); }

    // Nothing in the temporary folder but the (empty) journal of the jobs at work.
    ::testing::AssertionResult scratchIsEmpty() const
    {
        // The staging folder may exist but must hold nothing, and that is checked before the tree
        // around it is deleted. The deletion is needed for the final check, which accepts no entry
        // at all in `scratch`. So this const method does change the disk, and the next job in a
        // loop starts without a journal folder.
        const auto journal = scratch / "kivo-vesk" / "staging";
        if (std::filesystem::exists(journal)) {
            if (auto left = test::nothingLeftIn(journal); !left)
                return left;
            std::filesystem::remove_all(scratch / "kivo-vesk");
        }
        return test::nothingLeftIn(scratch.path());
    }

    // Runs the engine on the archives in the given order, with `output` as the destination, and
    // returns one URL for each folder made. Errors of the engine pass through to the test. The
    // default extraction has no budget of its own; a test that needs one passes a configured
    // ArchiveExtraction.
    std::vector<QUrl> extract(const std::vector<std::filesystem::path>& archives, ArchiveExtraction extraction = {}) const
    {
        OperationRequest request;
        for (const auto& archive : archives)
            request.items.push_back(item(archive));
        request.outputDirectory = QUrl::fromLocalFile(archivePath(output.path()));
        return extraction.run(request, {});
    }

    // Python's tarfile writes the entries hostile archives are made of, all
    // archives in one run: (archive, lines calling f(name, data), l(name, target), d(name)).
    void writeTars(const std::vector<std::pair<std::filesystem::path, std::string>>& archives) const
    {
        // The helpers f, l and d write to the global `t`, which the loop below rebinds before each
        // archive's lines. Building TarInfo objects by hand allows names and link targets that
        // need not exist on disk, such as "../outside/escaped.txt". The entry text must end in a
        // newline, because "t.close()" is appended straight after it, and an archive path must not
        // contain a single quote, which would end the raw string.
        std::string script = "import io, tarfile\n"
                             "def f(name, data=b'x'):\n"
                             "    i = tarfile.TarInfo(name); i.size = len(data); t.addfile(i, io.BytesIO(data))\n"
                             "def l(name, target):\n"
                             "    i = tarfile.TarInfo(name); i.type = tarfile.SYMTYPE; i.linkname = target; t.addfile(i)\n"
                             "def d(name):\n"
                             "    i = tarfile.TarInfo(name); i.type = tarfile.DIRTYPE; t.addfile(i)\n";
        for (const auto& [archive, entries] : archives)
            script += "t = tarfile.open(r'" + archive.string() + "', 'w')\n" + entries + "t.close()\n";
        // A failed ASSERT leaves only this method, not the test that called it, so the test goes
        // on and records its own failures as well.
        ASSERT_TRUE(runArchivePeer(test::pythonInterpreter(), { QStringLiteral("-c"), QString::fromStdString(script) }, work.path()));
    }

    // Members are destroyed in reverse order, so `environment` goes first, while the folders its
    // variables name still exist.
    test::TemporaryFolder sources;
    test::TemporaryFolder work;
    test::TemporaryFolder output;
    test::TemporaryFolder scratch;
    test::ScopedEnvironment environment;
};

TEST_F(ArchiveEnginesTest, CreatedArchivesHoldTheSelectionAsOtherToolsRead)
{
    struct Case {
        ArchiveFormat format;
        const char* name;
        QString lister;
        QStringList arguments;
        std::vector<std::string> entries;
    };
    // In byte order, as listedNames() returns it. The tars hold the same entries with "./" in
    // front, but no entry for "./" itself.
    const std::vector<std::string> plain { "Trip.2024/", "Trip.2024/.hidden", "Trip.2024/day1.txt", "Trip.2024/photos/", "Trip.2024/photos/a.jpg",
        "notes 2.txt", "notes.txt", "report.pdf" };
    std::vector<std::string> dotted;
    for (const auto& name : plain)
        dotted.push_back("./" + name);
    std::sort(dotted.begin(), dotted.end());
    const Case cases[] = {
        { ArchiveFormat::zip, "Archive.zip", "unzip", { "-Z1" }, plain },
        { ArchiveFormat::tar, "Archive.tar", "tar", { "-tf" }, dotted },
        { ArchiveFormat::gz, "Archive.tar.gz", "tar", { "-tzf" }, dotted },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OperationRequest request;
        for (const char* name : { "report.pdf", "Trip.2024", "one/notes.txt", "two/notes.txt", ".DS_Store" })
            request.items.push_back(item(sources / name));
        std::vector<double> reports;
        const auto outputs = ArchiveCreation(c.format).run(request, [&](double f) { reports.push_back(f); });
        ASSERT_EQ(outputs.size(), 1u);
        // The request names no output folder, so the archive lands in `sources`, beside the
        // selected report.pdf. The three formats give three different names, so earlier rounds
        // cause no numbering here.
        EXPECT_EQ(local(outputs[0]), sources / c.name);
        // Five selected items and one further step make sixths, and the skipped .DS_Store still
        // counts as an item. The doubles are compared exactly, so progress has to be computed as a
        // single division: adding up 1.0 / 6 could differ in the last bit.
        EXPECT_EQ(reports, (std::vector<double> { 1.0 / 6, 2.0 / 6, 3.0 / 6, 4.0 / 6, 5.0 / 6, 1.0 }));
        EXPECT_EQ(listedNames(c.lister, QStringList(c.arguments) << archivePath(local(outputs[0]))), c.entries);
        EXPECT_TRUE(scratchIsEmpty());
    }
    // Unpacked by another tool, the files are the selection's bytes.
    ASSERT_TRUE(runArchivePeer(QStringLiteral("tar"), { QStringLiteral("-xzf"), archivePath(sources / "Archive.tar.gz") }, work.path()));
    // The listing proves only the names. Reading the bytes shows that "notes 2.txt" really is the
    // file from `two`, which a swapped rename would get wrong.
    EXPECT_EQ(work.read("notes 2.txt"), "second notes");
    EXPECT_EQ(work.read("Trip.2024/photos/a.jpg"), "jpeg bytes");
    EXPECT_EQ(ArchiveCreation(ArchiveFormat::gz).descriptor().id, "archive.convert.gz");
    EXPECT_EQ(ArchiveCreation(ArchiveFormat::gz).descriptor().title, "GZ");
    EXPECT_EQ(ArchiveCreation(ArchiveFormat::gz).recipeSummary(), "Create TAR.GZ archive \u00B7 Selection order");
}

// An archiver that runs past its time limit (a huge selection, a stalled
// disk) is stopped with what it had begun to write, and the user is told making their archive took too long,
// not a status number; nothing it began to write stays.
TEST_F(ArchiveEnginesTest, AnArchiverPastItsTimeLimitIsStoppedAndSaidToTakeTooLong)
{
    const auto report = sources.write("\u062a\u0642\u0631\u064a\u0631.txt", "yearly report");
    // Taken after the report is written, so the report belongs to the baseline and anything else
    // found later was left by the run.
    const std::set<std::string> before = test::folderEntryNames(sources.path());
    OperationRequest request;
    request.items.push_back(item(report));
    ArchiveCreation creation(ArchiveFormat::zip);
    // It writes the start of the archive first, as bsdtar does entry by entry.
    creation.archiver = test::writeSleepingStandIn(work / "bsdtar", "echo PK > \"$4\"\n").string();
    creation.timeLimit = std::chrono::milliseconds(300);
    try {
        creation.run(request, {});
        // ADD_FAILURE() records the failure and goes on, whereas FAIL() would return and skip the
        // checks below for a stopped process and leftover files.
        ADD_FAILURE() << "archived past the time limit";
    } catch (const ArchiveCreationError& error) {
        // The error names the archive being made, not the selected text file. U+2068 and U+2069
        // around the name are Unicode isolates: they keep a right-to-left name from reordering the
        // English words and the quotes around it.
        EXPECT_EQ(error, ArchiveCreationError::tookTooLong("\u062a\u0642\u0631\u064a\u0631.zip"));
        EXPECT_STREQ(error.what(), "Creating archive \"\u2068\u062a\u0642\u0631\u064a\u0631.zip\u2069\" took too long.");
    }
    EXPECT_TRUE(test::sleepingStandInStopped(work / "bsdtar")) << "the archiver is stopped";
    EXPECT_EQ(test::folderEntryNames(sources.path()), before) << "no archive, whole or partial, and no work folder";
    EXPECT_TRUE(scratchIsEmpty());
}

// Checks the default archive name for one item and for several. One file gives its name without
// the extension, one folder its whole name, so "Trip.2024" keeps ".2024". Two selected items give
// "Archive", even when one of them is a .DS_Store that is not archived.
TEST_F(ArchiveEnginesTest, CreatedArchivesAreNamedAfterTheSelection)
{
    struct Case {
        std::vector<const char*> items;
        ArchiveFormat format;
        const char* expected;
    };
    // This file is both the selection and the obstacle. Its name without ".tar.gz" is "data", and
    // "data.tar.gz" is taken by the file itself, so the archive becomes "data 2.tar.gz", with the
    // number before the whole double extension rather than before ".gz".
    sources.write("data.tar.gz", "not really");
    const Case cases[] = {
        { { "report.pdf" }, ArchiveFormat::zip, "report.zip" },
        { { "Trip.2024" }, ArchiveFormat::gz, "Trip.2024.tar.gz" },
        { { "data.tar.gz" }, ArchiveFormat::gz, "data 2.tar.gz" },
        { { "Trip.2024", ".DS_Store" }, ArchiveFormat::tar, "Archive.tar" },
    };
    for (const auto& c : cases) {
        OperationRequest request;
        for (const char* name : c.items)
            request.items.push_back(item(sources / name));
        const auto outputs = ArchiveCreation(c.format).run(request, {});
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(local(outputs[0]), sources / c.expected);
    }
    // An empty selection is no error: it returns no outputs and must not call the progress
    // callback even once.
    EXPECT_TRUE(ArchiveCreation(ArchiveFormat::zip).run({}, [](double) { ADD_FAILURE() << "progress for nothing"; }).empty());
}

TEST_F(ArchiveEnginesTest, AnItemThatCannotBeCopiedIsNamedAndNothingIsLeft)
{
    // The readable item comes first, so work has already begun when the missing one is reached.
    // That gives the checks for leftovers below something to find if cleaning up fails.
    OperationRequest request { { item(sources / "report.pdf"), item(sources / "gone.txt") }, std::nullopt };
    try {
        ArchiveCreation(ArchiveFormat::zip).run(request, {});
        FAIL() << "a missing item was archived";
    } catch (const ArchiveCreationError& error) {
        EXPECT_EQ(error, ArchiveCreationError::unreadable("gone.txt"));
        EXPECT_EQ(error.message(), "Could not read \"\u2068gone.txt\u2069\" for archiving.");
    }
    // "Archive.zip" is the name two selected items would have produced, so this is the place where
    // a partial result would appear.
    EXPECT_FALSE(std::filesystem::exists(sources / "Archive.zip"));
    EXPECT_TRUE(scratchIsEmpty());
}

// Extracts seven archives in one request and checks each folder name. "a.tar.gz" and "data.tgz"
// lose the whole tar ending, "release.1.2.zip" loses only ".zip", and "notes.txt.xz" only ".xz".
// The outputs come back in request order, which the indices below rely on.
TEST_F(ArchiveEnginesTest, ExtractedFoldersAreNamedAfterTheirArchives)
{
    ASSERT_TRUE(runArchivePeer(QStringLiteral("tar"), { "-czf", archivePath(work / "a.tar.gz"), "-C", archivePath(sources.path()), "Trip.2024" }, work.path()));
    ASSERT_TRUE(runArchivePeer(QStringLiteral("zip"), { "-qr", archivePath(work / "release.1.2.zip"), "one", "report.pdf" }, sources.path()));
    ASSERT_TRUE(runArchivePeer(QStringLiteral("7z"), { "a", "-bd", "-bso0", archivePath(work / "pack.7z"), "two" }, sources.path()));
    std::filesystem::copy_file(work / "a.tar.gz", work / "data.tgz");
    // Lone compressed files are expanded into a folder of their own.
    ASSERT_TRUE(runArchivePeer(QStringLiteral("sh"), { "-c", "gzip -c report.pdf > \"$0\" && xz -c report.pdf > \"$1\"", archivePath(work / "log.gz"),
        archivePath(work / "notes.txt.xz") }, sources.path()));

    // The same archive is given twice on purpose: the second run finds the folder "a" taken by the
    // first and has to use "a 2".
    const auto outputs = extract({ work / "a.tar.gz", work / "a.tar.gz", work / "release.1.2.zip", work / "pack.7z", work / "data.tgz", work / "log.gz",
        work / "notes.txt.xz" });
    ASSERT_EQ(outputs.size(), 7u);
    EXPECT_EQ(local(outputs[0]), output / "a");
    EXPECT_EQ(local(outputs[1]), output / "a 2");
    EXPECT_EQ(local(outputs[2]), output / "release.1.2");
    EXPECT_EQ(local(outputs[3]), output / "pack");
    EXPECT_EQ(local(outputs[4]), output / "data");
    EXPECT_EQ(local(outputs[5]), output / "log");
    EXPECT_EQ(local(outputs[6]), output / "notes.txt");
    EXPECT_EQ(output.read("log/log"), "%PDF-1.4 report");
    EXPECT_EQ(output.read("notes.txt/notes.txt"), "%PDF-1.4 report");
    // The archive's single top-level folder stays inside the folder named after it.
    auto expected = treeContents(sources.path());
    // Keeps only the Trip.2024 part of the source tree, since that is all a.tar.gz holds. The keys
    // keep their "Trip.2024/" prefix, so the comparison fails if extraction lifts the contents up
    // a level. The .DS_Store files stay in the expectation: archive creation drops them, but
    // extraction unpacks what another tool packed.
    std::map<std::string, std::string> trip;
    for (const auto& [path, bytes] : expected)
        if (path.starts_with("Trip.2024"))
            trip[path] = bytes;
    EXPECT_EQ(treeContents(output / "a"), trip);
    EXPECT_EQ(output.read("release.1.2/one/notes.txt"), "first notes");
    EXPECT_EQ(output.read("release.1.2/report.pdf"), "%PDF-1.4 report");
    EXPECT_EQ(output.read("pack/two/notes.txt"), "second notes");
    EXPECT_TRUE(scratchIsEmpty());
}

TEST_F(ArchiveEnginesTest, NamesThatLeadOutsideNeverWriteOutside)
{
    const auto outside = work / "outside";
    std::filesystem::create_directory(outside);
    struct Case {
        const char* name;
        std::string entries;
    };
    // The entry order matters in the two link archives: the link comes first, so that the next
    // entry's path leads through it. Two archives give the `outside` folder by its full path, one
    // as an entry name and one as a link target, while the others climb with "..".
    const Case cases[] = {
        { "dotdot.tar", "f('../outside/escaped.txt')\nf('inner.txt')\n" },
        { "absolute.tar", "f('" + (outside / "absolute.txt").string() + "')\n" },
        { "through-link.tar", "l('door', '" + outside.string() + "')\nf('door/through.txt')\n" },
        { "relative-link.tar", "l('up', '../outside')\nf('up/climbed.txt')\n" },
    };
    std::vector<std::pair<std::filesystem::path, std::string>> archives;
    for (const auto& c : cases)
        archives.emplace_back(work / c.name, c.entries);
    writeTars(archives);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outcomes pass, a refusal and an extraction that leaves the entry out. What counts
        // is the state of `outside` afterwards, so nothing is asserted about the outputs.
        try {
            extract({ work / c.name });
        } catch (const ExtractionError&) {
            // Refusing the archive is as good as leaving the names out.
        }
        EXPECT_TRUE(std::filesystem::is_empty(outside)) << "something was written outside";
        EXPECT_TRUE(scratchIsEmpty());
    }
}

TEST_F(ArchiveEnginesTest, LinksOutsideAreRemovedAndTheRestIsKept)
{
    writeTars({ { work / "links.tar",
        "d('tree')\nd('tree/a')\nd('tree/b')\nf('tree/b/target.txt', b'inside')\n"
        "l('tree/a/sibling', '../b/target.txt')\n"     // up one level, down into a sibling: stays
        "l('tree/a/absolute', '/etc/passwd')\n"        // absolute: removed
        "l('tree/a/climb', '../../../etc/passwd')\n"   // above the tree: removed
        "l('tree/a/missing', 'nothing-here')\n"        // a missing file inside: stays
        "l('c0', 'c1')\n" + [] {
            std::string chain;
            // Link i points to i + 1, so together with c0 there are 42 links, c0 to c41, and the
            // last points to c42, which does not exist. Resolving c0 means following all 42, past
            // the limit of 40, so it is removed. c41 needs a single step to a missing name inside
            // the folder, so it stays, like tree/a/missing.
            for (int i = 1; i <= 41; ++i)
                chain += "l('c" + std::to_string(i) + "', 'c" + std::to_string(i + 1) + "')\n";
            return chain;
        }() } });
    const auto outputs = extract({ work / "links.tar" });
    ASSERT_EQ(outputs.size(), 1u);
    const auto folder = local(outputs[0]);
    // Reading through the link proves more than its presence: the relative target still resolves
    // in the folder's final place.
    EXPECT_EQ(output.read("links/tree/a/sibling"), "inside");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "tree/a/missing"));
    // symlink_status() asks about the link itself. A plain exists() follows it, and would report a
    // dangling link as absent even though it was still there.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / "tree/a/absolute")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / "tree/a/climb")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / "c0"))) << "a chain of more than 40 links stayed";
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "c41"));
}

TEST_F(ArchiveEnginesTest, EncryptedArchivesArePasswordProtected)
{
    // `zip -P` encrypts the contents but leaves the names readable, whereas `-mhe=on` makes 7z
    // encrypt its header too, so not even a listing is possible without the password. The two
    // archives can thus fail at different points and must still give the same error.
    ASSERT_TRUE(runArchivePeer(QStringLiteral("zip"), { "-q", "-P", "secret", archivePath(work / "locked.zip"), "report.pdf" }, sources.path()));
    ASSERT_TRUE(runArchivePeer(QStringLiteral("7z"), { "a", "-bd", "-bso0", "-psecret", "-mhe=on", archivePath(work / "locked.7z"), "report.pdf" },
        sources.path()));
    for (const char* name : { "locked.zip", "locked.7z" }) {
        SCOPED_TRACE(name);
        try {
            extract({ work / name });
            FAIL() << "an encrypted archive was extracted";
        } catch (const ExtractionError& error) {
            EXPECT_EQ(error, ExtractionError::passwordProtected()) << error.message();
        }
        // Not even an empty folder named after the archive may remain in the output.
        EXPECT_TRUE(std::filesystem::is_empty(output.path()));
        EXPECT_TRUE(scratchIsEmpty());
    }
}

TEST_F(ArchiveEnginesTest, AnArchiveDeclaringMoreThanTheBudgetIsRefusedBeforeWriting)
{
    // 64 MB of zeros packs into a few kilobytes.
    ASSERT_TRUE(runArchivePeer(QStringLiteral("sh"), { "-c", "head -c 67108864 /dev/zero > zeros && zip -q bomb.zip zeros && rm zeros" }, work.path()));
    // The configured budget is 1,000,000 bytes and the archive declares 64 * 1024 * 1024 =
    // 67,108,864. The error carries exactly that declared total, which shows that the decision
    // came from the archive's listing and not from counting bytes as they were written.
    try {
        extract({ work / "bomb.zip" }, ArchiveExtraction(1'000'000, {}));
        FAIL() << "the archive was extracted";
    } catch (const ExtractionError& error) {
        EXPECT_EQ(error, ExtractionError::tooLarge(67'108'864));
    }
    EXPECT_TRUE(std::filesystem::is_empty(output.path()));
    EXPECT_TRUE(scratchIsEmpty());
    // A lone compressed file declares nothing: its expansion is counted as it comes and cut off.
    ASSERT_TRUE(runArchivePeer(QStringLiteral("sh"), { "-c", "head -c 4194304 /dev/urandom | gzip -c > noise.gz" }, work.path()));
    try {
        extract({ work / "noise.gz" }, ArchiveExtraction(1'000'000, {}));
        FAIL() << "the file was expanded past its budget";
    } catch (const ExtractionError& error) {
        EXPECT_EQ(error.errorCase(), ExtractionError::Case::tooLarge);
        // The count is what had been expanded when it was cut off, not the file's full 4,194,304
        // bytes. It may pass the budget by at most 65,536 bytes, so a larger read step in the
        // expansion would break this bound.
        EXPECT_LE(error.byteCount(), 1'000'000u + 65'536u);
    }
    EXPECT_TRUE(std::filesystem::is_empty(output.path()));
    EXPECT_TRUE(scratchIsEmpty());
    // 2 GB stay free of a large volume, a twentieth of a small one; no archive takes more than 50 GB.
    struct Budget {
        ArchiveExtraction::VolumeSpace volume;
        std::uint64_t budget;
    };
    // The budget is the free space less the reserve, never below 0 and at most 50 GB. With 64 MB
    // in all, the reserve is 64 / 20 = 3.2 MB, so 60 MB free leaves 56.8 MB and 3 MB free leaves
    // 0. With 500 GB in all, a twentieth would be 25 GB, so the reserve stays at 2 GB and 3 GB
    // free leaves 1 GB.
    const Budget budgets[] = {
        { { 1'500'000'000, 500'000'000'000 }, 0 },
        { { 3'000'000'000, 500'000'000'000 }, 1'000'000'000 },
        { { 900'000'000'000, 2'000'000'000'000 }, 50'000'000'000 },
        { { 1'000'000'000, 1'000'000'000 }, 950'000'000 },
        { { 60'000'000, 64'000'000 }, 56'800'000 },
        { { 3'000'000, 64'000'000 }, 0 },
    };
    for (const Budget& b : budgets)
        EXPECT_EQ(ArchiveExtraction::derivedBudget(b.volume), b.budget) << b.volume.available << " of " << b.volume.size;
}

TEST_F(ArchiveEnginesTest, UnpackingThatOutgrowsTheBudgetStopsTheTool)
{
    ASSERT_TRUE(runArchivePeer(QStringLiteral("sh"), { "-c", "head -c 33554432 /dev/zero > zeros && tar -czf zeros.tar.gz zeros && rm zeros" }, work.path()));
    const auto into = work / "into";
    std::filesystem::create_directory(into);
    const QUrl archive = QUrl::fromLocalFile(archivePath(work / "zeros.tar.gz"));
    try {
        // Calls the tool runner directly, because the engine would compare the declared size with
        // the budget and refuse before the tool starts. Here the runner has to notice the growth
        // of `into` while the tool is writing.
        runArchiveTool({ "-xf", (work / "zeros.tar.gz").string(), "-C", into.string() }, archive, {}, ArchiveToolMode::extraction, into, 1'000'000);
        FAIL() << "the unpacking outgrew its budget";
    } catch (const ExtractionError& error) {
        EXPECT_EQ(error.errorCase(), ExtractionError::Case::tooLarge);
        EXPECT_GT(error.byteCount(), 1'000'000u);
    }
    // Only an upper bound is certain: depending on timing, the tool may have written part of the
    // file or all 33,554,432 bytes before it was stopped.
    EXPECT_LE(std::filesystem::file_size(into / "zeros"), 33'554'432u);
}

TEST_F(ArchiveEnginesTest, ToolFailuresReadAsTheirErrorText)
{
    // This path need not exist. The failure text is built from the given output and the file name,
    // "broken.zip".
    const QUrl archive = QUrl::fromLocalFile(QStringLiteral("/a/broken.zip"));
    struct Case {
        std::string text;
        ExtractionError expected;
    };
    // The first three cases show that any of "passphrase", "encrypted" and "password" is enough,
    // in either case of letters. Other text is trimmed and quoted as the reason, and text of
    // nothing but white space falls back to a fixed sentence, so the user never sees an empty
    // reason.
    const Case cases[] = {
        { "Incorrect passphrase", ExtractionError::passwordProtected() },
        { "The archive header is Encrypted\n", ExtractionError::passwordProtected() },
        { "needs a PASSWORD", ExtractionError::passwordProtected() },
        { "  Truncated input file\n", ExtractionError::failed("broken.zip", "Truncated input file") },
        { " \n\t\n", ExtractionError::failed("broken.zip", "The system extractor rejected the archive.") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(archiveToolFailure(c.text, archive), c.expected) << c.text;
    work.write("broken.zip", "PK not an archive");
    EXPECT_THROW(extract({ work / "broken.zip" }), ExtractionError);
    EXPECT_TRUE(scratchIsEmpty());
}

TEST_F(ArchiveEnginesTest, CancellingBetweenArchivesKeepsTheFirstAndPlacesNothingMore)
{
    ASSERT_TRUE(runArchivePeer(QStringLiteral("tar"), { "-cf", archivePath(work / "first.tar"), "one" }, sources.path()));
    ASSERT_TRUE(runArchivePeer(QStringLiteral("tar"), { "-cf", archivePath(work / "second.tar"), "two" }, sources.path()));
    CancellationToken token;
    CurrentTask::Binding binding(token);
    OperationRequest request { { item(work / "first.tar"), item(work / "second.tar") }, QUrl::fromLocalFile(archivePath(output.path())) };
    std::vector<double> reports;
    // With two archives, progress is 0.0 at the start and 1 / 2 after the first. Cancelling inside
    // the 0.5 report hits the exact gap between them: the first folder is already placed and the
    // second must not appear. Comparing with == is sound because 0.5 has an exact binary form.
    EXPECT_THROW(ArchiveExtraction().run(request, [&](double f) {
        reports.push_back(f);
        if (f == 0.5)
            token.cancel();
    }),
        CancelledError);
    EXPECT_EQ(reports, (std::vector<double> { 0.0, 0.5 }));
    EXPECT_TRUE(std::filesystem::exists(output / "first/one/notes.txt"));
    EXPECT_FALSE(std::filesystem::exists(output / "second"));
    EXPECT_TRUE(scratchIsEmpty());
}

// The child processes of this test process named `name`.
int archiveChildrenNamed(const std::string& name)
{
    int count = 0;
    // Reads the first four fields of /proc/<pid>/stat: the pid, the name in parentheses, the state
    // and the parent's pid. Entries without a readable `stat` fail the extraction and are passed
    // over. A child that has exited but was not waited for still has its entry, so a count of 0
    // means that it was reaped too, not merely stopped. The fields are split at white space, so
    // `name` must not contain any.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state, parent;
        if (stat >> pid >> comm >> state >> parent && comm == "(" + name + ")" && parent == std::to_string(::getpid()))
            ++count;
    }
    return count;
}

TEST_F(ArchiveEnginesTest, CancellingWhileTheArchiverRunsStopsAndReapsIt)
{
    // The archiver reads a FIFO that gets no bytes: it is surely still at work when the cancel comes.
    const auto fifo = work / "stream.tar";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto into = work / "into";
    std::filesystem::create_directory(into);
    CancellationToken token;
    // The cancel has to come from a second thread, because runArchiveTool() blocks this one.
    // Opening a FIFO for writing waits for a reader, so the open itself serves as the signal that
    // bsdtar has started and no sleep is needed.
    std::thread canceller([&] {
        const int writer = ::open(fifo.c_str(), O_WRONLY); // returns once the archiver has opened it
        token.cancel();
        // Held open until the archiver is gone, so it never sees an end of file.
        if (writer >= 0) {
            while (archiveChildrenNamed("bsdtar") > 0)
                std::this_thread::yield();
            ::close(writer);
        }
    });
    {
        // The binding has a block of its own so that it ends here. The extract() call further down
        // would otherwise run under the cancelled token and throw CancelledError instead of the
        // error it is meant to check.
        CurrentTask::Binding binding(token);
        EXPECT_THROW(runArchiveTool({ "-xf", fifo.string(), "-C", into.string() }, QUrl::fromLocalFile(archivePath(fifo)), {}, ArchiveToolMode::extraction,
                         into, 1'000'000),
            CancelledError);
    }
    // Checked before the join, because the child must be gone by the time the run returns, not
    // some time after. The canceller's loop ends on the same condition, so the join then finishes
    // promptly.
    EXPECT_EQ(archiveChildrenNamed("bsdtar"), 0) << "the archiver outlived the run";
    canceller.join();
    // The engine itself refuses such a file before any archiver reads it.
    try {
        // The canceller has closed the only writing end, so a plain blocking open for reading
        // would hang here. The refusal must therefore come from looking at the kind of file,
        // without opening it in that way.
        extract({ fifo });
        FAIL() << "a FIFO was extracted";
    } catch (const ExtractionError& error) {
        EXPECT_EQ(error.errorCase(), ExtractionError::Case::failed);
    }
}

// An extractor that runs past its time limit (here one reading an archive
// that never ends, a FIFO its writer holds open) is stopped, and the user is
// told extracting their archive took too long, in the interface language.
TEST_F(ArchiveEnginesTest, AnExtractorPastItsTimeLimitIsStoppedAndSaidToTakeTooLong)
{
    const auto fifo = work / "\u05d2\u05d9\u05d1\u05d5\u05d9.tar";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // On Linux, opening a FIFO with O_RDWR returns at once without waiting for a reader, and the
    // descriptor counts as a writer, so bsdtar sees neither data nor an end of file. O_CLOEXEC
    // closes it in the processes started from here, which leaves this test holding the only
    // writing end.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const auto into = output / "into";
    std::filesystem::create_directories(into);
    try {
        runArchiveTool({ "-xf", fifo.string(), "-C", into.string() }, QUrl::fromLocalFile(archivePath(fifo)), {}, ArchiveToolMode::extraction,
            into, 1'000'000, std::chrono::milliseconds(300));
        // As with the archiver's time limit, the test goes on after a failure here, so that the
        // child is still looked for and the FIFO is closed.
        ADD_FAILURE() << "extracted an archive that never ends";
    } catch (const ExtractionError& error) {
        EXPECT_EQ(error, ExtractionError::tookTooLong("\u05d2\u05d9\u05d1\u05d5\u05d9.tar"));
        EXPECT_STREQ(error.what(), "Extracting \"\u2068\u05d2\u05d9\u05d1\u05d5\u05d9.tar\u2069\" took too long.");
    }
    EXPECT_EQ(archiveChildrenNamed("bsdtar"), 0) << "the extractor outlived the run";
    ::close(writer);
    setLanguageOverride("vi");
    EXPECT_EQ(ExtractionError::tookTooLong("a.zip").message(), "Gi\u1ea3i n\u00e9n \"\u2068a.zip\u2069\" m\u1ea5t qu\u00e1 nhi\u1ec1u th\u1eddi gian.");
    setLanguageOverride("");
}

TEST_F(ArchiveEnginesTest, AFolderReachesAnOutputFolderOnAnotherFileSystem)
{
    // A rename cannot cross file systems, so this test puts the output on a different one from the
    // temporary folder. Equal st_dev values mean both are on the same device, where the test would
    // prove nothing, so it is skipped.
    struct stat temporary {}, shared {};
    if (::stat(scratch.path().c_str(), &temporary) != 0 || ::stat("/dev/shm", &shared) != 0 || temporary.st_dev == shared.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    // The work lies on the output's volume, which keeps its reserve free.
    const ArchiveExtraction::VolumeSpace room = ArchiveExtraction::volumeSpace("/dev/shm");
    // Without this margin the engine could refuse for lack of space, and the test would fail
    // because of the machine rather than the code. The reserve depends on the volume's size, so it
    // is asked for instead of written as a number.
    if (room.available <= ArchiveExtraction::freeSpaceReserve(room.size) + 100'000'000)
        GTEST_SKIP() << "less than its reserve and 100 MB free at /dev/shm";
    std::string pattern = "/dev/shm/kivo-archive-XXXXXX";
    // mkdtemp() replaces the X's in the string itself, so `pattern` must be writable and holds the
    // real path only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path elsewhere = pattern;
    ASSERT_TRUE(runArchivePeer(QStringLiteral("tar"), { "-cf", archivePath(work / "trip.tar"), "Trip.2024" }, sources.path()));
    OperationRequest request { { item(work / "trip.tar") }, QUrl::fromLocalFile(archivePath(elsewhere)) };
    const auto outputs = ArchiveExtraction().run(request, {});
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(local(outputs[0]), elsewhere / "trip");
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "trip/Trip.2024/photos/a.jpg"));
    EXPECT_TRUE(scratchIsEmpty());
    // The folder lies outside the fixture's temporary folders, so the test has to remove it
    // itself.
    std::filesystem::remove_all(elsewhere);
}

TEST_F(ArchiveEnginesTest, ExtractionAcceptsArchivesByKindAndExtension)
{
    // The items are built from a path, a kind and a size, and the files need not exist. Both
    // conditions must hold: the kind must be archive and the extension one of the known ones,
    // compared without regard to case, as "a.TAR" shows. The two refusals below break one
    // condition each.
    for (const char* name : { "a.zip", "a.TAR", "a.gz", "a.tgz", "a.rar", "a.7z", "a.bz2", "a.xz" })
        EXPECT_TRUE(ArchiveExtraction().isAvailable(FileItem(QUrl::fromLocalFile(QStringLiteral("/x/") + name), FileKind::archive, 10))) << name;
    EXPECT_FALSE(ArchiveExtraction().isAvailable(FileItem(QUrl::fromLocalFile(QStringLiteral("/x/a.zip")), FileKind::other, 10)));
    EXPECT_FALSE(ArchiveExtraction().isAvailable(FileItem(QUrl::fromLocalFile(QStringLiteral("/x/a.lzh")), FileKind::archive, 10)));
}

// The modification time of a file, in seconds since the epoch.
std::int64_t archiveModificationTime(const std::filesystem::path& path)
{
    struct stat info {};
    // lstat() dates a link itself and not its target. A missing file gives -1, which matches no
    // expected date, so the comparison reports it without an exception.
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_mtim.tv_sec) : -1;
}

// 2001-02-03 04:05:06 UTC; the peers run with TZ=UTC so that zip's local times agree.
constexpr std::int64_t archiveOldDate = 981'173'106;

TEST_F(ArchiveEnginesTest, NonAsciiNamesAndOldDatesAreUnpackedFromWhatOtherToolsMade)
{
    // Zip entries store local time without a zone, so the writing and the reading side must agree
    // on one. Their basic time field also counts in steps of two seconds, which the even second of
    // 04:05:06 survives unchanged.
    environment.set("TZ", "UTC");
    sources.write("Ünïcødé/файл.txt", "cyrillic");
    sources.write("Ünïcødé/日本.txt", "kanji");
    ASSERT_TRUE(runArchivePeer(QStringLiteral("touch"), { "-d", "2001-02-03 04:05:06", "Ünïcødé/файл.txt", "Ünïcødé/日本.txt" }, sources.path()));
    // Python's zipfile marks non-ASCII names as UTF-8, as 7-Zip and Java do.
    ASSERT_TRUE(runArchivePeer(test::pythonInterpreter(), { "-c",
        "import zipfile\n"
        "z = zipfile.ZipFile('python.zip', 'w')\n"
        "for name, data in (('Ünïcødé/файл.txt', b'cyrillic'), ('Ünïcødé/日本.txt', b'kanji')):\n"
        "    z.writestr(zipfile.ZipInfo(name, (2001, 2, 3, 4, 5, 6)), data)\n"
        "z.close()\n" }, work.path()));
    ASSERT_TRUE(runArchivePeer(QStringLiteral("7z"), { "a", "-bd", "-bso0", archivePath(work / "seven.7z"), "Ünïcødé" }, sources.path()));
    ASSERT_TRUE(runArchivePeer(QStringLiteral("tar"), { "-cf", archivePath(work / "gnu.tar"), "Ünïcødé" }, sources.path()));
    ASSERT_TRUE(runArchivePeer(QStringLiteral("tar"), { "--format=pax", "-cJf", archivePath(work / "pax.tar.xz"), "Ünïcødé" }, sources.path()));
    // Four writers store the same two names in their own way: a zip, a 7z, a tar in GNU tar's
    // default format and an xz-compressed pax tar. Names, bytes and dates must come out alike for
    // all of them, so the expectation is written once.
    for (const char* name : { "python.zip", "seven.7z", "gnu.tar", "pax.tar.xz" }) {
        SCOPED_TRACE(name);
        std::vector<QUrl> outputs;
        ASSERT_NO_THROW(outputs = extract({ work / name })) << name;
        ASSERT_EQ(outputs.size(), 1u);
        const auto folder = local(outputs[0]) / "Ünïcødé";
        EXPECT_EQ(treeContents(folder), (std::map<std::string, std::string> { { "файл.txt", "cyrillic" }, { "日本.txt", "kanji" } }));
        EXPECT_EQ(archiveModificationTime(folder / "файл.txt"), archiveOldDate);
        EXPECT_EQ(archiveModificationTime(folder / "日本.txt"), archiveOldDate);
    }
    EXPECT_TRUE(scratchIsEmpty());
}

TEST_F(ArchiveEnginesTest, CreatedArchivesKeepNonAsciiNamesDatesAndModesAsOtherToolsRead)
{
    environment.set("TZ", "UTC");
    sources.write("Ünïcødé/файл.txt", "cyrillic");
    sources.write("Ünïcødé/run.sh", "#!/bin/sh\n");
    std::filesystem::permissions(sources / "Ünïcødé/run.sh", std::filesystem::perms(0750));
    // The dates are set after the last write, because creating a file in the folder renews the
    // folder's own modification time. The folder is listed too, as its date is checked in both
    // archives.
    ASSERT_TRUE(runArchivePeer(QStringLiteral("touch"), { "-d", "2001-02-03 04:05:06", "Ünïcødé/файл.txt", "Ünïcødé/run.sh", "Ünïcødé" },
        sources.path()));
    OperationRequest request { { item(sources / "Ünïcødé") }, QUrl::fromLocalFile(archivePath(output.path())) };
    const auto zip = ArchiveCreation(ArchiveFormat::zip).run(request, {});
    const auto tar = ArchiveCreation(ArchiveFormat::gz).run(request, {});
    ASSERT_EQ(zip.size(), 1u);
    ASSERT_EQ(tar.size(), 1u);
    EXPECT_EQ(local(zip[0]), output / "Ünïcødé.zip");
    // Python's zipfile reads the names as written only when the UTF-8 flag (0x800) is set.
    const HelperRun python = runHelperProcess(test::pythonInterpreter(), { "-c",
        "import sys, zipfile\n"
        "for i in sorted(zipfile.ZipFile(sys.argv[1]).infolist(), key=lambda i: i.filename):\n"
        "    print(i.filename, i.flag_bits & 0x800, '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time, oct(i.external_attr >> 16 & 0o777))\n",
        archivePath(local(zip[0])) });
    ASSERT_TRUE(python.succeeded) << python.error;
    // 2048 is 0x800, so it stands for a set flag, and a 0 there would mean that the name was not
    // marked as UTF-8. The last column is the Unix mode, kept in the upper 16 bits of
    // external_attr; in Python the shift binds tighter than the &, so the mask applies to the
    // shifted value. The 0o750 of run.sh differs from the other file's mode, which shows that
    // modes are carried over one by one.
    EXPECT_EQ(python.output,
        "Ünïcødé/ 2048 2001-02-03 04:05:06 0o755\n"
        "Ünïcødé/run.sh 2048 2001-02-03 04:05:06 0o750\n"
        "Ünïcødé/файл.txt 2048 2001-02-03 04:05:06 0o644\n");
    auto utf8 = QProcessEnvironment::systemEnvironment();
    // In a locale without UTF-8 the tools may print escapes in place of the letters, and the
    // searches below would miss names that are stored correctly.
    utf8.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    utf8.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    // unzip reads the same names and dates.
    const HelperRun unzip = runHelperProcess(QStringLiteral("unzip"), { "-Z", "-T", archivePath(local(zip[0])) }, utf8);
    EXPECT_NE(unzip.output.find("20010203.040506 Ünïcødé/файл.txt"), std::string::npos) << unzip.output;
    // GNU tar lists the names and dates, with nothing to warn about (no hdrcharset=BINARY).
    const HelperRun gnu = runHelperProcess(QStringLiteral("tar"), { "--full-time", "-tvzf", archivePath(local(tar[0])) }, utf8);
    ASSERT_TRUE(gnu.succeeded) << gnu.error;
    EXPECT_EQ(gnu.error, "");
    EXPECT_NE(gnu.output.find("-rwxr-x---"), std::string::npos) << gnu.output;
    EXPECT_NE(gnu.output.find("2001-02-03 04:05:06 ./Ünïcødé/файл.txt"), std::string::npos) << gnu.output;
    // The newline after the slash ties the match to the folder's own entry. Without it, the line
    // of a file inside the folder would satisfy the search as well.
    EXPECT_NE(gnu.output.find("2001-02-03 04:05:06 ./Ünïcødé/\n"), std::string::npos) << gnu.output;
    EXPECT_TRUE(scratchIsEmpty());
    // Creating the archives must not change the mode of the user's own file.
    EXPECT_EQ(std::filesystem::status(sources / "Ünïcødé/run.sh").permissions(), std::filesystem::perms(0750));
}

TEST_F(ArchiveEnginesTest, ACompressedFileIsTakenForATarOnlyWhenItHoldsOne)
{
    struct Case {
        const char* name;
        const char* command; // writes the file $0 in the work folder
        std::map<std::string, std::string> expected;
    };
    // Each command gets the archive path as $0 and the source folder as $1. The extracted name is
    // the file's name without the compression ending, so "data.csv.gz" gives "data.csv".
    // "list.txt.xz" begins with the real mtree signature and must still come out as text.
    // "backup.gz" has no tar in its name but holds one, and the v7 format has no "ustar" mark in
    // its headers, so a check for that mark alone would miss "old.tar.bz2".
    const Case cases[] = {
        // Texts the archiver takes for an mtree description.
        { "data.csv.gz", "printf 'a,b,c\\n1,2,3\\n' | gzip > \"$0\"", { { "data.csv", "a,b,c\n1,2,3\n" } } },
        { "notes.bz2", "printf 'first line\\nsecond line\\n' | bzip2 > \"$0\"", { { "notes", "first line\nsecond line\n" } } },
        { "list.txt.xz", "printf '#mtree\\nx type=file\\n' | xz > \"$0\"", { { "list.txt", "#mtree\nx type=file\n" } } },
        { "empty.gz", "printf '' | gzip > \"$0\"", { { "empty", "" } } },
        // Tars, whatever the name says.
        { "photos.tar.gz", "tar -czf \"$0\" -C \"$1\" one", { { "one/", "" }, { "one/notes.txt", "first notes" } } },
        { "backup.gz", "tar -cf - -C \"$1\" two | gzip > \"$0\"", { { "two/", "" }, { "two/notes.txt", "second notes" } } },
        { "old.tar.bz2", "tar --format=v7 -cjf \"$0\" -C \"$1\" one", { { "one/", "" }, { "one/notes.txt", "first notes" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runArchivePeer(QStringLiteral("sh"), { "-c", c.command, archivePath(work / c.name), archivePath(sources.path()) }, work.path()));
        std::vector<QUrl> outputs;
        ASSERT_NO_THROW(outputs = extract({ work / c.name }));
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(treeContents(local(outputs[0])), c.expected);
    }
    EXPECT_TRUE(scratchIsEmpty());
    // A tar ends with two blocks of 512 zero bytes, so 1,024 zeros and then the end are a valid
    // empty tar. The flag says whether the data ends there: with more to come, even 20,480 zeros
    // do not count. The last case is one byte short of a 512-byte header, so it cannot be a tar.
    EXPECT_TRUE(ArchiveCompressedStream::beginsTar(std::string(1024, '\0'), true));
    EXPECT_FALSE(ArchiveCompressedStream::beginsTar(std::string(20'480, '\0'), false)) << "zeros that go on are no empty tar";
    EXPECT_FALSE(ArchiveCompressedStream::beginsTar(std::string(511, 'x'), true));
}

TEST_F(ArchiveEnginesTest, WhatIsNoArchiveIsRefusedWithTheRejectionText)
{
    work.write("empty.zip", "");
    work.write("empty.tar", "");
    for (const char* name : { "empty.zip", "empty.tar" }) {
        SCOPED_TRACE(name);
        try {
            extract({ work / name });
            FAIL() << "an empty file was extracted";
        } catch (const ExtractionError& error) {
            // The reason is the same fixed sentence that blank tool output gives, and the error
            // carries the bare file name, not its path.
            EXPECT_EQ(error, ExtractionError::failed(name, "The system extractor rejected the archive."));
            EXPECT_EQ(error.message(), "Could not extract \"\u2068" + std::string(name) + "\u2069\": The system extractor rejected the archive.");
        }
        EXPECT_TRUE(std::filesystem::is_empty(output.path()));
    }
}

TEST_F(ArchiveEnginesTest, TheToolsReasonsComeWithoutErrnoNoise)
{
    struct Case {
        const char* text;
        const char* reason;
    };
    // The reason is one line of the tool's output, without the "bsdtar: " prefix and without a
    // trailing ": Success" or ": Unknown error -1". A line with nothing else in it is passed over
    // for the next, as the third case shows. Only such endings are cut: "Unrecognized archive
    // format" after a colon stays, and so does a text that merely starts with "Success".
    const Case cases[] = {
        { "bsdtar: d/x: Cannot extract through symlink d/x: Success\nbsdtar: Error exit delayed from previous errors.\n",
            "d/x: Cannot extract through symlink d/x" },
        { "bsdtar: a.txt: Can't create 'a.txt': Unknown error -1\n", "a.txt: Can't create 'a.txt'" },
        { "bsdtar: Unknown error -1\nbsdtar: Truncated input file\n", "Truncated input file" },
        { "bsdtar: Missing type keyword\nbsdtar: Missing type keyword\n", "Missing type keyword" },
        { "bsdtar: Error opening archive: Unrecognized archive format\n", "Error opening archive: Unrecognized archive format" },
        { "Successful tools say nothing", "Successful tools say nothing" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(archiveToolReason(c.text), c.reason) << c.text;
    // A link in the archive that a later entry would be written through.
    writeTars({ { work / "through.tar", "l('d', '/tmp')\nf('d/x')\n" } });
    try {
        extract({ work / "through.tar" });
        FAIL() << "an entry was written through a link";
    } catch (const ExtractionError& error) {
        EXPECT_EQ(error, ExtractionError::failed("through.tar", "d/x: Cannot extract through symlink d/x")) << error.message();
    }
    // The link `d` comes before the refused entry and could be unpacked by then, so this also
    // checks that a partly unpacked archive is thrown away as a whole.
    EXPECT_TRUE(std::filesystem::is_empty(output.path()));
    EXPECT_TRUE(scratchIsEmpty());
}

TEST_F(ArchiveEnginesTest, TheWorkLiesInTheOutputFolderAndARefusalNamesTheFreeSpaceNeeded)
{
    // No usable temporary folder at all: the work goes on beside the output.
    environment.set("TMPDIR", (work / "no such folder").string());
    // Replaces the TMPDIR from SetUp() with a path that does not exist. `work` and `output` were
    // created earlier and are not affected.
    ASSERT_TRUE(runArchivePeer(QStringLiteral("zip"), { "-qr", archivePath(work / "trip.zip"), "Trip.2024" }, sources.path()));
    std::vector<QUrl> outputs;
    ASSERT_NO_THROW(outputs = extract({ work / "trip.zip" }));
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(output.read("trip/Trip.2024/day1.txt"), "beach");
    OperationRequest request { { item(sources / "report.pdf") }, QUrl::fromLocalFile(archivePath(output.path())) };
    ASSERT_NO_THROW(outputs = ArchiveCreation(ArchiveFormat::zip).run(request, {}));
    EXPECT_EQ(local(outputs.at(0)), output / "report.zip");
    // `ls -A` lists hidden names too, so an exact match shows that the extraction and the creation
    // left no work folder behind in the output.
    EXPECT_EQ(listedNames(QStringLiteral("ls"), { "-A", archivePath(output.path()) }), (std::vector<std::string> { "report.zip", "trip" }));

    struct Case {
        std::uint64_t total;
        ArchiveExtraction::VolumeSpace volume;
        std::optional<std::uint64_t> configured;
        const char* message;
    };
    // The amount needed is the total plus the reserve: 5 bytes + 2 GB shows as 2.0 GB, and 70 MB +
    // 3.2 MB as 73.2 MB. In the third case a budget of 1 GB is configured, but 2.5 GB free less 2
    // GB leaves only 0.5 GB, so the smaller bound decides and the message speaks of disk space.
    // Sizes are shown in decimal units, so 67,108,864 bytes read as 67.1 MB.
    const Case cases[] = {
        // The free space sets the bound: the room needed (the total and the reserve) beside the room there is.
        { 5, { 1'500'000'000, 500'000'000'000 }, std::nullopt,
            "Not enough space to extract \"\u2068a.zip\u2069\": it needs at least 2.0 GB, and the disk has 1.5 GB free." },
        { 3'000'000'000, { 4'000'000'000, 500'000'000'000 }, std::nullopt,
            "Not enough space to extract \"\u2068a.zip\u2069\": it needs at least 5.0 GB, and the disk has 4.0 GB free." },
        { 700'000'000, { 2'500'000'000, 500'000'000'000 }, 1'000'000'000,
            "Not enough space to extract \"\u2068a.zip\u2069\": it needs at least 2.7 GB, and the disk has 2.5 GB free." },
        { 70'000'000, { 60'000'000, 64'000'000 }, std::nullopt,
            "Not enough space to extract \"\u2068a.zip\u2069\": it needs at least 73.2 MB, and the disk has 60.0 MB free." },
        // The configured budget or the ceiling sets it: the archive's own size is shown.
        { 67'108'864, { 900'000'000'000, 2'000'000'000'000 }, 1'000'000, "Archive too large to extract (needs 67.1 MB)." },
        { 60'000'000'000, { 900'000'000'000, 2'000'000'000'000 }, std::nullopt, "Archive too large to extract (needs 60.0 GB)." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArchiveExtraction::sizeRefusal("a.zip", c.total, c.volume, c.configured).message(), c.message) << c.total;
}

TEST_F(ArchiveEnginesTest, FoldersThatDenyTheirOwnerAreUnpackedOpenToTheOwner)
{
    // The folder entries are spelled out because d() has no way to set a mode. Mode 0 denies the
    // owner everything, and 0o500 denies writing, so with the stored modes the owner could neither
    // reach the note nor delete it.
    writeTars({ { work / "closed.tar",
        "i = tarfile.TarInfo('shut'); i.type = tarfile.DIRTYPE; i.mode = 0; t.addfile(i)\n"
        "i = tarfile.TarInfo('shut/inner'); i.type = tarfile.DIRTYPE; i.mode = 0o500; t.addfile(i)\n"
        "f('shut/inner/note.txt', b'kept')\n" } });
    std::vector<QUrl> outputs;
    ASSERT_NO_THROW(outputs = extract({ work / "closed.tar" }));
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(output.read("closed/shut/inner/note.txt"), "kept");
    std::error_code error;
    // Deleting needs the right to list and to write in both folders, so this shows what reading
    // the note alone does not. The error code turns a refusal into a failed expectation instead of
    // an exception.
    std::filesystem::remove_all(output / "closed", error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_TRUE(scratchIsEmpty());
}

}
}
