/*
 * Runs the image compression step against real files, a real SQLite store and ImageMagick, and
 * checks that one step compresses once however often it is asked for. A call goes through the
 * coordinator, which either lets the compressor run or returns the stored record; the result names
 * the compressed files and a JSON receipt, and a lease row keeps the step folder in use. The other
 * tests cover publishing copies, recorded failures, the option encoding behind the step key, the
 * receipt format and the lease heartbeat. The last test repeats the one-compression rule across
 * two processes.
 */
#include "workflow/ArtifactLease.h"
#include "workflow/CompressionReceipt.h"
#include "workflow/ImageCompressionStep.h"
#include "workflow/WorkflowCoordinator.h"
#include "workflow/WorkflowError.h"
#include "workflow/WorkflowStore.h"

#include "KivoActions/Upload/Sha256.h"
#include "KivoCore/Recipes/RecipeError.h"

#include "WorkflowTestSupport.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <fstream>

namespace kivo {
namespace {

namespace fs = std::filesystem;
using Options = ImageCompressOptions;

// Shared by compress() and the peer processes of the last test, which must name the same workflow
// to meet at the same record.
constexpr const char* compressWorkflowID = "6F1C3E2A-9B4D-4C1E-8A2B-3D4E5F607182";

// Sorted because directory iteration has no fixed order. A missing folder gives an empty list, so
// callers cannot tell it from an empty folder.
std::vector<std::string> compressStepEntries(const fs::path& folder)
{
    std::vector<std::string> names;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ImageCompressionStepTest : public ::testing::Test {
protected:
    // Makes the two input images once for the whole suite. The fixed seed repeats the same plasma
    // picture; at quality 95 it leaves room to shrink, while at quality 5 it is already too small
    // for compression to gain anything.
    static void SetUpTestSuite()
    {
        images = new test::TemporaryFolder;
        auto plasma = [](const char* quality, const fs::path& file) {
            return test::runHelperProcess(QStringLiteral("/usr/bin/convert"), { QStringLiteral("-seed"), QStringLiteral("3"), QStringLiteral("-size"), QStringLiteral("160x120"),
                QStringLiteral("plasma:"), QStringLiteral("-quality"), QString::fromLatin1(quality), QString::fromStdString(file.string()) }).succeeded;
        };
        // The second image is attempted only if the first succeeded; made stays false unless both
        // exist.
        made = plasma("95", *images / "photo.jpg") && plasma("5", *images / "squeezed.jpg");
    }
    static void TearDownTestSuite()
    {
        delete images;
        images = nullptr;
    }
    // Runs before each test, so a machine where the images could not be made never gets as far as
    // a test body.
    void SetUp() override { SKIP_OR_FAIL_WITHOUT_PEER(made, "ImageMagick"); }

    // Runs the step with a compressor that counts its runs (and can be told to fail).
    CompressedStep compress(const fs::path& input, const Options& options = {}, const std::string& stepID = "compress")
    {
        TaskCancellation task;
        // Options are captured by value, while this gives access to the counter and the failure
        // switch. The coordinator may never call the lambda, and that is what runs measures.
        auto compressor = [this, options](const OperationRequest& request, const ProgressFunction& progress) {
            // Counted before the failure switch is read, so a failed compression counts as a run
            // too.
            ++runs;
            if (failing)
                return JobResult::make({ .failures = { { "photo.jpg", "Could not encode image" } }, .total = 1 });
            return ImageCompress(options).runResult(request, progress);
        };
        return ImageCompressionStep::run(input, options, root.path(), coordinator, compressWorkflowID, stepID, {}, compressor, task);
    }

    // Reads the lease rows straight from the database. Each lease on the path adds a row under its
    // own owner, so the size of the list is the number of holders.
    std::vector<std::string> leaseOwners(const std::string& path)
    {
        std::vector<std::string> owners;
        for (const auto& row : store->execute("SELECT owner FROM file_uses WHERE path=? ORDER BY owner", { path }))
            owners.push_back(row.at(0));
        return owners;
    }

    // Static because the suite-level setup has no fixture object; the tests only read from this
    // folder.
    static inline test::TemporaryFolder* images = nullptr;
    static inline bool made = false;
    test::TemporaryFolder folder;
    test::TemporaryFolder root;
    // Placed after folder, which holds the database file, and before the coordinator, which is
    // built from the store.
    std::shared_ptr<WorkflowStore> store = std::make_shared<WorkflowStore>(folder / "workflow.sqlite");
    WorkflowCoordinator coordinator { store, "kivo.test" };
    int runs = 0;
    bool failing = false;
};

// The second run of one step finds the stored files intact and hands them
// back without compressing, with a lease of its own on the step folder.
TEST_F(ImageCompressionStepTest, TheSameStepTwiceCompressesOnceAndBothHoldTheFolder)
{
    CompressedStep first = compress(*images / "photo.jpg");
    CompressedStep second = compress(*images / "photo.jpg");
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(first.record.state, StepState::succeeded);
    // The stored result is compared whole, so the second call must return the very same paths and
    // not merely equal files.
    EXPECT_EQ(second.record.result, first.record.result);
    const auto& paths = first.record.result->artifactPaths;
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(fs::path(paths[0]).filename(), "photo (compressed).jpg");
    EXPECT_EQ(fs::path(paths[1]).filename(), "receipt.json");
    // An outside tool confirms that the output is a real JPEG and that compression kept the 160 by
    // 120 size.
    EXPECT_EQ(test::runHelperProcess(QStringLiteral("/usr/bin/identify"), { QStringLiteral("-format"), QStringLiteral("%m %w %h"), QString::fromStdString(paths[0]) }).output, "JPEG 160 120");

    CompressionReceipt receipt = CompressionReceipt::read(paths[1]);
    ASSERT_EQ(receipt.artifacts.size(), 1u);
    EXPECT_EQ(receipt.artifacts[0].path, paths[0]);
    EXPECT_EQ(receipt.artifacts[0].bytes, std::int64_t(fs::file_size(paths[0])));
    auto sum = test::runHelperProcess(QStringLiteral("sha256sum"), { QString::fromStdString(paths[0]) });
    // sha256sum prints 64 hex digits followed by the file name, so the first 64 characters are the
    // digest. This checks the receipt's hash against a separate implementation.
    EXPECT_EQ(sum.output.substr(0, 64), receipt.artifacts[0].hash);
    EXPECT_EQ(first.record.result->byteCount, receipt.artifacts[0].bytes);

    // The step folder is "compress-" and the hash of the step key, leased twice.
    const fs::path stepFolder = fs::path(paths[0]).parent_path().parent_path();
    // An artifact lies two levels below the step folder, inside a folder for its attempt, hence
    // the two parent_path calls above.
    EXPECT_EQ(stepFolder.parent_path(), root.path());
    EXPECT_EQ(stepFolder.filename().string(), ImageCompressionStep::stepFolderName(first.record.key));
    EXPECT_EQ(leaseOwners(stepFolder.string()).size(), 2u);
    EXPECT_NE(first.lease->owner(), second.lease->owner());
    // Overwriting the two steps drops their leases, and the rows must go with them. Until then
    // both rows keep the folder marked as in use.
    first = {};
    second = {};
    EXPECT_TRUE(leaseOwners(stepFolder.string()).empty());
}

TEST_F(ImageCompressionStepTest, AChangedCompressedFileMakesTheNextRunCompressAgainInTheSameStepFolder)
{
    CompressedStep first = compress(*images / "photo.jpg");
    const fs::path artifact = first.record.result->artifactPaths.front();
    // The temporary stream is closed at the end of this statement, so the eight extra bytes are on
    // disk before verify reads the file.
    std::ofstream(artifact, std::ios::app) << "tampered";
    EXPECT_FALSE(ImageCompressionStep::verify(first.record));
    CompressedStep second = compress(*images / "photo.jpg");
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(ImageCompressionStep::verify(second.record));
    const fs::path stepFolder = artifact.parent_path().parent_path();
    // The step key has not changed, so the new files go below the same step folder.
    EXPECT_EQ(fs::path(second.record.result->artifactPaths.front()).parent_path().parent_path(), stepFolder);
    // Two attempts leave two entries: the second run adds its own folder and does not write over
    // the first one's files.
    EXPECT_EQ(compressStepEntries(stepFolder).size(), 2u);
}

// An input compression cannot shrink: only the receipt is stored, and
// publishing gives no file but the note.
TEST_F(ImageCompressionStepTest, AnAlreadyOptimizedInputStoresOnlyItsReceiptAndNote)
{
    CompressedStep step = compress(*images / "squeezed.jpg");
    ASSERT_EQ(step.record.state, StepState::succeeded);
    ASSERT_EQ(step.record.result->artifactPaths.size(), 1u);
    // byteCount covers the compressed files and not the receipt, so it is zero here although one
    // file is stored.
    EXPECT_EQ(step.record.result->byteCount, 0);
    EXPECT_TRUE(ImageCompressionStep::verify(step.record));
    test::TemporaryFolder out;
    JobResult published = ImageCompressionStep::publish(step.record, QUrl::fromLocalFile(QString::fromStdString((*images / "squeezed.jpg").string())),
        QUrl::fromLocalFile(QString::fromStdString(out.path().string())));
    EXPECT_TRUE(published.outputs.empty());
    // The item counts as a success although no file came out of it.
    EXPECT_EQ(published.successfulItemCount, 1);
    // The two escapes are Unicode isolate marks around the file name, which keep its text
    // direction from disturbing the rest of the sentence. A comparison without them would fail.
    EXPECT_EQ(published.message, std::optional<std::string>("Already optimized: \u2068squeezed.jpg\u2069"));
}

TEST_F(ImageCompressionStepTest, PublishingPlacesCopiesUnderTheSourcesNameNumberedWhenTaken)
{
    CompressedStep step = compress(*images / "photo.jpg");
    test::TemporaryFolder out;
    // Takes the plain name first, so publishing has to fall back to a numbered one instead of
    // overwriting it.
    std::ofstream(out / "photo.jpg") << "already here";
    JobResult published = ImageCompressionStep::publish(step.record, QUrl::fromLocalFile(QString::fromStdString((*images / "photo.jpg").string())),
        QUrl::fromLocalFile(QString::fromStdString(out.path().string())));
    // The published name drops the "(compressed)" suffix of the stored file. "photo 2.jpg" sorts
    // first because a space comes before a dot.
    EXPECT_EQ(compressStepEntries(out.path()), (std::vector<std::string> { "photo 2.jpg", "photo.jpg" }));
    EXPECT_EQ(published.outputs, std::vector<QUrl> { QUrl::fromLocalFile(QString::fromStdString((out / "photo 2.jpg").string())) });
    EXPECT_EQ(fs::file_size(out / "photo 2.jpg"), fs::file_size(step.record.result->artifactPaths.front()));
}

// A compression that reports a failure stores no result and leaves no attempt
// folder; the failed record comes back later without a new attempt and
// cannot be published.
TEST_F(ImageCompressionStepTest, AFailedCompressionIsRecordedAndNotRunAgain)
{
    failing = true;
    try {
        compress(*images / "photo.jpg");
        ADD_FAILURE() << "a failing compression succeeded";
    } catch (const WorkflowError& error) {
        EXPECT_EQ(error.kind(), WorkflowError::Case::database);
    }
    // Compression would work from here on, so a run count that stays at 1 shows that the recorded
    // failure was returned without another attempt.
    failing = false;
    CompressedStep again = compress(*images / "photo.jpg");
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(again.record.state, StepState::failed);
    EXPECT_FALSE(again.record.result.has_value());
    const fs::path stepFolder = root / ImageCompressionStep::stepFolderName(again.record.key);
    EXPECT_TRUE(compressStepEntries(stepFolder).empty());
    try {
        // The record has no result to copy from, so publish must throw before it needs the source
        // path, which is only a placeholder.
        ImageCompressionStep::publish(again.record, QUrl::fromLocalFile(QStringLiteral("/tmp/photo.jpg")), std::nullopt);
        ADD_FAILURE() << "a failed step was published";
    } catch (const WorkflowError& error) {
        EXPECT_EQ(error.kind(), WorkflowError::Case::database);
    }
}

TEST_F(ImageCompressionStepTest, InvalidOptionsFailBeforeTheInputIsRead)
{
    Options zero;
    // The mode is left at preset, which does not use percent, yet the value is still refused.
    // Options are therefore checked as given, before unused fields are reset.
    zero.percent = 0;
    TaskCancellation task;
    // The input does not exist, so reading it first would give some other error than RecipeError.
    // The empty root shows that no step folder was begun either.
    EXPECT_THROW(ImageCompressionStep::run(folder / "missing.jpg", zero, root.path(), coordinator, compressWorkflowID, "s", {}, {}, task), RecipeError);
    EXPECT_TRUE(compressStepEntries(root.path()).empty());
}

// Option sets that compress alike hash alike.
TEST(ImageCompressionStepKey, FieldsTheModeDoesNotUseDoNotChangeTheKey)
{
    // Returns the encoded bytes that go into the key rather than a digest, so a mismatch prints
    // readable JSON.
    auto hashed = [](Options options) {
        auto bytes = RecipeOptionsCoding::encode(ImageCompressionStep::normalizedOptions(options));
        return std::string(bytes.begin(), bytes.end());
    };
    Options presetA, presetB;
    presetA.percent = 80;
    presetB.percent = 30;
    presetB.targetBytes = 7;
    EXPECT_EQ(hashed(presetA), hashed(presetB));
    // Unused fields are set to fixed values: the 80 and 30 percent given above both become 65, and
    // the 7 target bytes become 500000.
    EXPECT_EQ(hashed(presetA), R"json({"mode":"preset","percent":65,"pngConversion":"Keep PNG (lossless)","preset":"Medium","targetBytes":500000})json");
    Options five, ten;
    five.mode = ten.mode = Options::Mode::percent;
    five.percent = 5;
    ten.percent = 10;
    five.preset = Options::Preset::small;
    // In percent mode 5 and 10 normalize to the same value, and the preset set on one side is
    // ignored.
    EXPECT_EQ(hashed(five), hashed(ten));
    Options targetA, targetB;
    targetA.mode = targetB.mode = Options::Mode::targetSize;
    targetB.targetBytes = 400000;
    // Here targetBytes is the field in use, so a difference in it must give another key.
    EXPECT_NE(hashed(targetA), hashed(targetB));
}

TEST(CompressionReceipt, WritesTheFamilysFormAndReadsAnyKeyOrder)
{
    EXPECT_EQ(CompressionReceipt {}.encode(), R"({"artifacts":[]})");
    CompressionReceipt receipt { { { "/tmp/a b/photo (compressed).jpg", std::string(64, 'a'), 1234 } }, "Saved smallest possible: photo.jpg" };
    // The form is fixed to the byte: slashes are escaped, and each artifact lists path, hash and
    // bytes in that order. A missing message is left out altogether, as the empty receipt above
    // shows.
    EXPECT_EQ(receipt.encode(), R"({"artifacts":[{"path":"\/tmp\/a b\/photo (compressed).jpg","hash":")" + std::string(64, 'a') + R"(","bytes":1234}],"message":"Saved smallest possible: photo.jpg"})");
    EXPECT_EQ(CompressionReceipt::decode(receipt.encode()), receipt);
    // Reading is looser than writing: keys may come in another order and message may be null. Each
    // artifact still needs its bytes, as the next check shows.
    EXPECT_EQ(CompressionReceipt::decode(R"({"message":null,"artifacts":[{"bytes":1,"hash":"h","path":"p"}]})").artifacts.size(), 1u);
    EXPECT_THROW(CompressionReceipt::decode(R"({"artifacts":[{"path":"p","hash":"h"}]})"), std::exception);
    EXPECT_EQ(Sha256::hexOf(std::string_view()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ArtifactLease, KeepsItsRowsForItsLifeAndAnEmptyOneWritesNothing)
{
    test::TemporaryFolder folder;
    auto store = std::make_shared<WorkflowStore>(folder / "workflow.sqlite");
    auto count = [&] { return store->execute("SELECT COUNT(*) FROM file_uses").at(0).at(0); };
    {
        ArtifactLease lease(store, { "/a", "/b" });
        EXPECT_EQ(count(), "2");
        // With a start position of 0, rfind can match only at the beginning, so this is a prefix
        // test.
        EXPECT_EQ(lease.owner().rfind("artifacts.", 0), 0u);
        ArtifactLease empty(store, {});
        EXPECT_EQ(count(), "2");
    }
    // Leaving the block destroys the lease, which removes both rows.
    EXPECT_EQ(count(), "0");
}

// Fifteen seconds after it was made, and every fifteen seconds after that,
// the lease moves its rows' heartbeat to now.
TEST(ArtifactLease, RenewsItsRowsEveryFifteenSecondsUntilTheyAreGone)
{
    test::TemporaryFolder folder;
    test::TestTime time;
    // The store and the lease share this virtual clock, so the heartbeat values are exact and the
    // test does not wait in real time.
    auto store = std::make_shared<WorkflowStore>(folder / "workflow.sqlite", time.wall(), time.uptime());
    auto heartbeats = [&] {
        std::vector<std::string> values;
        for (const auto& row : store->execute("SELECT CAST(heartbeat AS INTEGER) FROM file_uses ORDER BY path"))
            values.push_back(row.at(0));
        return values;
    };
    ArtifactLease lease(store, { "/step/a", "/step/b" }, time);
    EXPECT_EQ(heartbeats(), (std::vector<std::string> { "1800000000", "1800000000" }));
    // The renewal thread must be asleep before time moves. Otherwise it could start counting from
    // the advanced clock and find nothing due.
    time.waitForSleepEntries(1);
    time.advance(std::chrono::seconds(15));
    time.waitForSleepEntries(2); // the renewal is done once the next sleep begins
    EXPECT_EQ(heartbeats(), (std::vector<std::string> { "1800000015", "1800000015" }));
}

// Two processes of the family ask for the same step at the same moment: it
// compresses once, and both get the same stored files.
TEST_F(ImageCompressionStepTest, TwoProcessesAskingAtOnceCompressOnceAndShareTheFiles)
{
    const fs::path meeting = folder / "meet";
    fs::create_directories(meeting);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both peers get the same meeting folder and a count of 2.
    environment.insert("KIVO_PEER_MEETING_POINT", QString::fromStdString(meeting.string()));
    environment.insert("KIVO_PEER_MEETING_COUNT", "2");
    const fs::path log = folder / "ran.log";
    std::vector<std::unique_ptr<QProcess>> peers;
    for (int i = 0; i < 2; ++i) {
        auto peer = std::make_unique<QProcess>();
        // Error output goes to the test's own, while standard output stays captured for the result
        // line.
        peer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer->setProcessEnvironment(environment);
        // The database, root, input, workflow and step match what compress() uses, so both peers
        // and this process ask for one and the same step.
        peer->start(QStringLiteral(KIVO_COMPRESS_STEP_PEER), { QString::fromStdString((folder / "workflow.sqlite").string()),
            QString::fromStdString(root.path().string()), QString::fromStdString((*images / "photo.jpg").string()),
            QString::fromLatin1(compressWorkflowID), QStringLiteral("compress"), QString::fromStdString(log.string()) });
        ASSERT_TRUE(peer->waitForStarted());
        peers.push_back(std::move(peer));
    }
    // The go line is sent only after both peers have started. No event loop runs here, so the
    // waits are what push the bytes out.
    for (auto& peer : peers) {
        peer->write("go\n");
        while (peer->bytesToWrite() > 0)
            ASSERT_TRUE(peer->waitForBytesWritten(30'000));
    }
    std::vector<std::string> lines;
    for (auto& peer : peers) {
        ASSERT_TRUE(peer->waitForFinished(120'000));
        lines.push_back(peer->readAllStandardOutput().trimmed().toStdString());
    }
    // A result line holds the state and the artifact paths; equal lines mean that both peers were
    // given the same files.
    ASSERT_EQ(lines[0].rfind("succeeded /", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], lines[0]);
    std::ifstream stream(log);
    // The peers share one log, so a single "ran" line means that only one of them compressed.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>()), "ran\n");
    // This process finds the same record and reads its receipt back.
    CompressedStep here = compress(*images / "photo.jpg");
    // The fixture's own compressor was never called: the record came from the store that the peers
    // filled.
    EXPECT_EQ(runs, 0);
    EXPECT_EQ("succeeded " + here.record.result->artifactPaths[0] + " " + here.record.result->artifactPaths[1], lines[0]);
    EXPECT_EQ(CompressionReceipt::read(here.record.result->artifactPaths[1]).artifacts.at(0).path, here.record.result->artifactPaths[0]);
}

}
}
