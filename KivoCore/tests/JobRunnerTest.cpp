/*
 * Runs JobRunner over short file lists and checks the requests it sends, the progress it reports
 * and the JobResult it puts together from the single outcomes. ScriptedOperation takes the place
 * of the real work, and RunnerFixture builds a runner whose output folder, save mode and folder
 * question are all under the test's control. Results flow from the scripted step through the
 * runner, which adds up outputs, failures, messages and texts. Tests about folders that cannot be
 * written use real temporary folders and a private mount instead of made-up paths. The last two
 * tests check MonotonicJobProgress by itself, first on one thread and then on eight.
 */
#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Jobs/JobRunner.h"
#include "KivoCore/Jobs/MonotonicJobProgress.h"

#include "CountingScopeAccess.h"
#include "Platform/CancelledError.h"
#include "testsupport/PrivateMounts.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <thread>

namespace kivo {
namespace {

// An operation of the test's own: per request it reports the given fractions,
// then does what the script says for the request's first file name.
class ScriptedOperation : public FileOperation {
public:
    // Public so that a test can set flags such as producesFiles or combinesItems before the run.
    OperationDescriptor described { "test.scripted", OperationKind::tool, "Scripted" };
    std::vector<double> fractions { 0.5 };
    std::map<std::string, std::function<JobResult(const OperationRequest&)>> script;
    // Stays empty when the runner stops a job before its work, which several tests use as proof
    // that nothing was started.
    std::vector<OperationRequest> requests;

    OperationDescriptor descriptor() const override { return described; }
    bool isAvailable(const FileItem&) const override { return true; }
    std::vector<QUrl> run(const OperationRequest&, const ProgressFunction&) override { return {}; }
    // The request is recorded and the fractions are reported before the step runs, so an item
    // whose step throws still shows up in both. Only the first item's name picks the step: a
    // combined request for a.png, b.png and c.png is scripted under "a.png".
    JobResult runResult(const OperationRequest& request, const ProgressFunction& progress) override
    {
        requests.push_back(request);
        for (double fraction : fractions)
            progress(fraction);
        auto step = script.find(lastPathComponent(request.items.front().url).toStdString());
        if (step != script.end())
            return step->second(request);
        // Without a step each item succeeds with one made-up output, so /in/a.png gives
        // /out/a.png.
        std::vector<QUrl> outputs;
        for (const FileItem& item : request.items)
            outputs.push_back(QUrl::fromLocalFile("/out/" + item.url.fileName()));
        return JobResult::make({ .outputs = outputs, .total = int(request.items.size()) });
    }
};

// The items lie in /in, the one folder the fixture's resolver is given, so a test that needs a
// source outside it has to build its item by hand.
std::vector<FileItem> items(std::initializer_list<const char*> names)
{
    std::vector<FileItem> list;
    for (const char* name : names)
        list.emplace_back(QUrl::fromLocalFile(QString("/in/") + name), FileKind::image, 1);
    return list;
}

// The runner's callbacks capture this object, so a fixture must not be copied or moved. The
// members the runner uses, scopes above all, are declared before it because its initializer
// already calls scopes.access().
struct RunnerFixture {
    // Read through a callback, so a test may change it after the runner has been built.
    KivoPreferences::SaveLocation mode = KivoPreferences::SaveLocation::downloads;
    // Counts how often the folder question was asked, over all runs of the fixture.
    int choices = 0;
    test::CountingScopeAccess scopes;
    JobRunner runner { OutputLocationResolver([] { return std::vector<QUrl> { QUrl::fromLocalFile("/in") }; },
        QUrl::fromLocalFile("/fallback"), [this] { return mode; },
        [this](const QUrl&) { ++choices; return std::optional<QUrl>(QUrl::fromLocalFile("/chosen")); }, scopes.access()) };
    // Collects over all runs of the fixture; a test that compares the whole list has to do so
    // before it runs a second job.
    std::vector<double> progress;

    JobResult run(FileOperation& operation, const std::vector<FileItem>& list, std::map<QUrl, QUrl> folders = {})
    {
        return runner.run(operation, list, std::nullopt, folders, [this](double p) { progress.push_back(p); });
    }
};

TEST(JobRunner, RequestsFailuresAndProgressPerItem)
{
    RunnerFixture fixture;
    ScriptedOperation operation;
    operation.described.producesFiles = true;
    operation.script["b.png"] = [](const OperationRequest&) -> JobResult { throw Error("Cannot decode."); };
    JobResult result = fixture.run(operation, items({ "a.png", "b.png", "c.png" }));
    EXPECT_EQ(operation.requests.size(), 3u);
    EXPECT_EQ(result.outputs, (std::vector<QUrl> { QUrl::fromLocalFile("/out/a.png"), QUrl::fromLocalFile("/out/c.png") }));
    EXPECT_EQ(result.failures, (std::vector<JobFailure> { { "b.png", "Cannot decode." } }));
    EXPECT_EQ(result.successfulItemCount, 2);
    EXPECT_EQ(result.total, 3);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.message, std::nullopt);
    // Item i of three at fraction f is reported as (i + f) / 3, so the middle item's 0.5 becomes
    // 1.5 / 3. The failed item still moves on to 2.0 / 3, and the border between two items is
    // reported once.
    EXPECT_EQ(fixture.progress, (std::vector<double> { 0, 0.5 / 3, 1.0 / 3, 1.5 / 3, 2.0 / 3, 2.5 / 3, 1 }));
    EXPECT_EQ(operation.requests[0].outputDirectory, QUrl::fromLocalFile("/fallback"));
    EXPECT_EQ(fixture.scopes.openCount(), 0) << "every scope opened for a request was closed";
}

TEST(JobRunner, CombinedItemsFailTogether)
{
    RunnerFixture fixture;
    ScriptedOperation operation;
    operation.described.combinesItems = true;
    operation.script["a.png"] = [](const OperationRequest&) -> JobResult { throw Error("Merge failed."); };
    JobResult result = fixture.run(operation, items({ "a.png", "b.png", "c.png" }));
    // One request carries all three items, so its single error has to be repeated as a failure for
    // each of them.
    EXPECT_EQ(operation.requests.size(), 1u);
    EXPECT_EQ(result.failures.size(), 3u);
    EXPECT_EQ(result.failures[2], (JobFailure { "c.png", "Merge failed." }));
    EXPECT_EQ(result.successfulItemCount, 0);
}

// A failed item shows a sentence about its file, never the file-system
// error's own text with the full paths of a staging file and the target.
TEST(JobRunner, FileSystemFailuresShowASentenceNamingTheFileOnly)
{
    struct Case {
        int error;
        const char* expected;
    };
    const Case cases[] = {
        { ENOSPC, "The file “\u2068report (compressed).pdf\u2069” couldn’t be saved because there isn’t enough space." },
        { EACCES, "You don’t have permission to save the file “\u2068report (compressed).pdf\u2069” in the folder “\u2068Out\u2069”." },
        { ENAMETOOLONG, "The file name “\u2068report (compressed).pdf\u2069” is too long." },
    };
    for (const Case& c : cases) {
        RunnerFixture fixture;
        ScriptedOperation operation;
        operation.described.producesFiles = true;
        const int error = c.error;
        // The key has no slash although the item's URL ends in one, because the step is looked up
        // by the last path component.
        operation.script["Photos"] = [error](const OperationRequest&) -> JobResult {
            // The first path is the staging file and the second the target. The expected sentences
            // take the file name from the second, and "Out" is that path's parent folder.
            throw std::filesystem::filesystem_error("cannot move the file", "/home/someone/.cache/kivo/.report.pdf.Zx81qa",
                "/home/someone/Out/report (compressed).pdf", std::error_code(error, std::generic_category()));
        };
        // A folder handed over as ".../Photos/" is named by its own name.
        JobResult result = fixture.run(operation, { FileItem(QUrl::fromLocalFile("/in/Photos/"), FileKind::folder, std::nullopt) });
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0], (JobFailure { "Photos", c.expected })) << c.error;
    }
}

// Runs the operation on one item with its results going to `downloads`, the
// folder the preferences name, as a job started from the wheel does.
JobResult runIntoDownloads(const std::filesystem::path& downloads, FileOperation& operation, const char* item)
{
    // Declared before the runner, which uses it until it is destroyed. The chooser answers with
    // nothing, as the downloads mode has no question to ask.
    test::CountingScopeAccess scopes;
    JobRunner runner { OutputLocationResolver([] { return std::vector<QUrl> { QUrl::fromLocalFile("/") }; },
        QUrl::fromLocalFile(QString::fromStdString(downloads.string())), [] { return KivoPreferences::SaveLocation::downloads; },
        [](const QUrl&) { return std::optional<QUrl>(); }, scopes.access()) };
    return runner.run(operation, items({ item }), std::nullopt, {}, [](double) { });
}

// An output folder that cannot take the results is told before the work,
// naming that folder (never the source, which is not what failed); a work file
// in the temporary folder (a made-up name) is named as the item it was made for.
TEST(JobRunner, AnUnwritableOutputFolderIsToldBeforeTheWorkAndTemporaryFilesAreNamedAsTheirItem)
{
    test::TemporaryFolder folder;
    const std::filesystem::path readOnly = folder.path() / "Exports";
    std::filesystem::create_directories(readOnly);
    struct Case {
        const char* name;
        // The folder loses its write permission for this case only.
        bool unwritable;
        std::function<JobResult(const OperationRequest&)> step;
        const char* expected;
        // Whether the operation may receive a request at all: a refused folder must stop the job
        // before it, while a full volume shows only during the work.
        bool runs;
    };
    // A path in the temporary folder whose name the user has never seen; the expected sentence
    // says photo.png, the item, in its place.
    const std::filesystem::path temporaryFile = std::filesystem::temp_directory_path() / "D1E92DE9-41C2-4C4E-9D0B-5A1F2E3D4C5B.png";
    const Case cases[] = {
        { "a folder that denies writing", true, nullptr,
            "You don’t have permission to save in the folder “\u2068Exports\u2069”.", false },
        { "a full temporary volume", false,
            [&](const OperationRequest&) -> JobResult {
                throw std::filesystem::filesystem_error("cannot write", temporaryFile, std::error_code(ENOSPC, std::generic_category()));
            },
            "The file “\u2068photo.png\u2069” couldn’t be saved because there isn’t enough space.", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unwritable) {
            // Permission bits do not stop root, so the chmod below would have no effect. Only this
            // case is left out; the loop goes on with the other.
            if (::geteuid() == 0) {
                std::cout << "[ SKIPPED ] " << c.name << ": root writes into a folder that denies writing\n";
                continue;
            }
            ::chmod(readOnly.c_str(), 0555);
        }
        // With no step for photo.png the operation would succeed if it were started, so the
        // failure of the first case can only come from the runner.
        ScriptedOperation operation;
        operation.described.producesFiles = true;
        if (c.step)
            operation.script["photo.png"] = c.step;
        // The permission is put back straight after the run and before the checks, because a
        // failed ASSERT leaves the function at once and the folder would stay read-only.
        const JobResult result = runIntoDownloads(readOnly, operation, "photo.png");
        ::chmod(readOnly.c_str(), 0755);
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].fileName, "photo.png");
        EXPECT_EQ(result.failures[0].message, c.expected);
        EXPECT_EQ(operation.requests.size(), c.runs ? 1u : 0u) << "the work starts only where its results can be saved";
    }
}

// Root writes into any folder, so a read-only volume is what stops it: a
// private read-only tmpfs stands for a write-protected stick.
TEST(JobRunner, AReadOnlyOutputVolumeIsToldBeforeTheWorkNamingTheFolder)
{
    // Outside a private mount namespace the test is handed to the helper and this pass ends here,
    // so the mount below is made only inside one.
    if (!test::inPrivateMountNamespace())
        return test::runInPrivateMountNamespace();
    test::TemporaryFolder folder;
    const std::filesystem::path stick = folder.path() / "USB-Stick ä";
    std::filesystem::create_directories(stick);
    // The folder has to exist before something can be mounted on it. Being declared after folder,
    // this guard is destroyed first, before the temporary folder goes.
    test::ScopedPrivateTmpfs readOnly(stick, 1 << 20, true);
    ScriptedOperation operation;
    operation.described.producesFiles = true;
    // No step is scripted, so the failure can only come from the runner's own look at the folder.
    const JobResult result = runIntoDownloads(stick, operation, "tree.zip");
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].fileName, "tree.zip");
    EXPECT_EQ(result.failures[0].message, "Nothing can be saved in the folder “\u2068USB-Stick ä\u2069” because the volume is read only.");
    EXPECT_TRUE(operation.requests.empty()) << "the work starts only where its results can be saved";
}

TEST(JobRunner, EmptyAndAlreadyCancelledJobs)
{
    RunnerFixture fixture;
    ScriptedOperation operation;
    JobResult empty = fixture.run(operation, {});
    // A job without items still reports its start and its end, so whoever shows the progress sees
    // it finish.
    EXPECT_EQ(fixture.progress, (std::vector<double> { 0, 1 }));
    EXPECT_EQ(empty, JobResult {});

    CancellationToken token;
    token.cancel();
    // The runner gets no token as an argument; it finds the cancellation through the current task,
    // so the binding must exist before run is called.
    CurrentTask::Binding task(token);
    JobResult cancelled = fixture.run(operation, items({ "a.png", "b.png" }));
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.message, "Cancelled");
    // The total counts the items asked for, though none of them was started.
    EXPECT_EQ(cancelled.total, 2);
    EXPECT_TRUE(cancelled.outputs.empty());
    EXPECT_TRUE(operation.requests.empty());
}

TEST(JobRunner, AJobWhoseChooserWasDismissedSaysCancelledOnce)
{
    RunnerFixture fixture;
    ScriptedOperation operation;
    operation.described.combinesItems = true;
    operation.script["a.txt"] = [](const OperationRequest&) {
        // The operation says "Cancelled" both as a flag and as its message. The runner has its own
        // word for a cancelled job, and the two must not be put side by side.
        return JobResult::make({ .total = 2, .message = "Cancelled", .cancelled = true });
    };
    const JobResult result = fixture.run(operation, items({ "a.txt", "b.txt" }));
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.message, "Cancelled");
}

TEST(JobRunner, CancellationMidJobKeepsWhatWasDone)
{
    struct Case {
        const char* name;
        std::function<JobResult(const OperationRequest&)> second;
        // Outputs over the whole job: the one of a.png plus whatever the stopped step handed back.
        int outputs;
        std::string message;
    };
    const Case cases[] = {
        { "throws cancelled", [](const OperationRequest&) -> JobResult { throw CancelledError(); }, 1, "Cancelled · noted" },
        { "result marked cancelled", [](const OperationRequest& r) {
              // The output made before the stop is kept, yet its item does not count as
              // successful: two outputs stand beside a successfulItemCount of 1.
              return JobResult::make({ .outputs = { QUrl::fromLocalFile("/out/half") }, .total = 1, .message = "stopped", .cancelled = true });
          }, 2, "Cancelled · noted; stopped" },
        // A result whose only word is that it was cancelled (a dismissed
        // folder chooser) is not said twice.
        { "result saying only cancelled", [](const OperationRequest&) {
              return JobResult::make({ .total = 1, .message = "Cancelled", .cancelled = true });
          }, 1, "Cancelled · noted" },
    };
    for (const Case& c : cases) {
        RunnerFixture fixture;
        ScriptedOperation operation;
        operation.script["a.png"] = [](const OperationRequest&) {
            return JobResult::make({ .outputs = { QUrl::fromLocalFile("/out/a") }, .total = 1, .message = "noted" });
        };
        operation.script["b.png"] = c.second;
        JobResult result = fixture.run(operation, items({ "a.png", "b.png", "c.png" }));
        EXPECT_TRUE(result.cancelled) << c.name;
        // c.png is never requested, because the job ends at the second item.
        EXPECT_EQ(operation.requests.size(), 2u) << c.name;
        EXPECT_EQ(int(result.outputs.size()), c.outputs) << c.name;
        // The runner's word comes first, then a dot, then the items' messages joined by
        // semicolons.
        EXPECT_EQ(result.message, c.message) << c.name;
        EXPECT_EQ(result.successfulItemCount, 1) << c.name;
        // A cancelled item is not reported as a failed one.
        EXPECT_TRUE(result.failures.empty()) << c.name;
        EXPECT_EQ(fixture.progress.back(), 1.0) << c.name;
    }
}

TEST(JobRunner, MessagesOnceTextsJoinedAndDroppedByAnyFailure)
{
    auto withText = [](const char* message, const char* text) {
        // Captures the two pointers by value; they point to string literals, so they stay valid
        // after withText has returned.
        return [=](const OperationRequest&) { return JobResult::make({ .total = 1, .message = message, .text = text }); };
    };
    RunnerFixture fixture;
    ScriptedOperation operation;
    operation.script["a.png"] = withText("same", "one");
    operation.script["b.png"] = withText("same", "two");
    operation.script["c.png"] = withText("other", "three");
    JobResult result = fixture.run(operation, items({ "a.png", "b.png", "c.png" }));
    // Equal messages are said once, but each text is kept, with a blank line between them.
    EXPECT_EQ(result.message, "same; other");
    EXPECT_EQ(result.text, "one\n\ntwo\n\nthree");

    // One failure drops the text of the whole job, even the "one" that a.png still delivers.
    operation.script["c.png"] = [](const OperationRequest&) -> JobResult { throw Error("no"); };
    EXPECT_EQ(fixture.run(operation, items({ "a.png", "c.png" })).text, std::nullopt);
}

TEST(JobRunner, FolderAskedOncePerJobAndMappedItemsUseTheirOwn)
{
    RunnerFixture fixture;
    fixture.mode = KivoPreferences::SaveLocation::askEachTime;
    ScriptedOperation operation;
    operation.described.producesFiles = true;
    // Keyed by the URL of the item. An entry here takes the place of the folder question for that
    // item.
    std::map<QUrl, QUrl> folders { { QUrl::fromLocalFile("/in/b.png"), QUrl::fromLocalFile("/mapped") } };
    fixture.run(operation, items({ "a.png", "b.png", "c.png" }), folders);
    // a.png and c.png have no folder of their own and share a single answer.
    EXPECT_EQ(fixture.choices, 1);
    ASSERT_EQ(operation.requests.size(), 3u);
    EXPECT_EQ(operation.requests[0].outputDirectory, QUrl::fromLocalFile("/chosen"));
    EXPECT_EQ(operation.requests[1].outputDirectory, QUrl::fromLocalFile("/mapped"));
    EXPECT_EQ(operation.requests[2].outputDirectory, QUrl::fromLocalFile("/chosen"));

    // Actions and operations without files get no folder and no question.
    ScriptedOperation action;
    // The kind decides before producesFiles is looked at, which is why that flag is set to true
    // here as well.
    action.described.kind = OperationKind::action;
    action.described.producesFiles = true;
    fixture.run(action, items({ "a.png" }));
    // Still the one question from the first job; this run added none.
    EXPECT_EQ(fixture.choices, 1);
    EXPECT_EQ(action.requests[0].outputDirectory, std::nullopt);
}

TEST(JobRunner, FallbackCountsOnlyWhenSomethingWasProduced)
{
    RunnerFixture fixture;
    fixture.mode = KivoPreferences::SaveLocation::besideOriginal;
    ScriptedOperation operation;
    operation.described.producesFiles = true;
    operation.script["none.png"] = [](const OperationRequest&) { return JobResult::make({ .total = 1 }); };
    // The source is outside /in, so its result cannot go beside it and the resolver takes
    // /fallback.
    std::vector<FileItem> outside { FileItem(QUrl::fromLocalFile("/elsewhere/a.png"), FileKind::image, 1) };
    EXPECT_TRUE(fixture.run(operation, outside).usedFallback);
    std::vector<FileItem> nothing { FileItem(QUrl::fromLocalFile("/elsewhere/none.png"), FileKind::image, 1) };
    JobResult result = fixture.run(operation, nothing);
    // The same fallback folder was chosen, but with no output there is nothing to tell the user
    // about.
    EXPECT_FALSE(result.usedFallback);
    EXPECT_EQ(result.successfulFiles, std::vector<QUrl> { QUrl::fromLocalFile("/elsewhere/none.png") }) << "the source itself counts";
}

TEST(MonotonicJobProgress, NeverGoesBackAndNeverCallsUnderItsLock)
{
    std::vector<double> seen;
    MonotonicJobProgress progress([&](double p) { seen.push_back(p); });
    progress.reportValue(0);
    // Half of item 0 of 2 is (0 + 0.5) / 2 = 0.25. The next call would give 0.15 and is dropped
    // for going back; a fraction that is not a number and an item count of zero are dropped too.
    progress.report(0.5, 0, 2);
    progress.report(0.3, 0, 2);
    progress.report(std::nan(""), 0, 2);
    progress.report(0.5, 0, 0);
    EXPECT_EQ(seen, (std::vector<double> { 0, 0.25 }));

    // A progress function that reports again from inside itself does not deadlock.
    std::vector<double> nested;
    // Lets the callback reach the object it belongs to. It has to be set before the first report,
    // which runs the callback at once.
    MonotonicJobProgress* self = nullptr;
    MonotonicJobProgress reentrant([&](double p) {
        nested.push_back(p);
        if (p < 0.5)
            self->reportValue(p + 0.25);
    });
    self = &reentrant;
    reentrant.reportValue(0.1);
    // Each call reports 0.25 more until the value reaches 0.5 or above: 0.1, 0.35, then 0.6, which
    // reports nothing further.
    EXPECT_EQ(nested, (std::vector<double> { 0.1, 0.35, 0.6 }));
}

TEST(MonotonicJobProgress, EightReportingThreadsDeliverOneAtATimeInRisingOrder)
{
    std::atomic<int> inside { 0 };
    std::atomic<bool> overlapped { false };
    std::vector<double> seen;
    MonotonicJobProgress progress([&](double p) {
        // A count above 1 means that two threads are inside the callback together.
        if (++inside > 1)
            overlapped = true;
        // The vector has no lock here; it relies on the callback being called by one thread at a
        // time.
        seen.push_back(p);
        std::this_thread::yield();
        --inside;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Threads with an even t report for one item and reach 1.0, those with an odd t for
            // the first of two and reach 0.5. Many values therefore arrive twice or too late and
            // have to be dropped.
            for (int step = 0; step <= 1000; ++step)
                progress.report(double(step) / 1000.0, 0, 1 + (t % 2));
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped.load());
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // No two neighbours are equal, which together with the sorted order means strictly rising
    // values.
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen.back(), 1.0);
}

}
}
