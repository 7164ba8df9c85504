/*
 * Submits gated operations to a job center and checks what comes back: the handle's result, the
 * record the center keeps, lane occupancy, queueing and progress. A gated operation reports
 * through a shared gate when it has started and which output folder it was handed, so a test can
 * look at a job while it is still running. Refused workflows take another path, with a result that
 * exists as soon as the submit call returns. The last two tests need no job center and call the
 * title, weighting and completion-window functions directly with fixed input.
 */
#include "JobCenterHarness.h"

#include "KivoInteraction/Jobs/ProgressPresentation.h"
#include "Platform/Localization.h"

namespace kivo::test {
namespace {

using Policy = JobExecutionContext::InteractionPolicy;
using Save = KivoPreferences::SaveLocation;

// A workflow carries one capability set per operation, in the same order as its operations. These
// two differ in whether the step may run without a person present, which is what the
// non-interactive policy looks at first.
constexpr std::uint32_t submissionHeadless = RecipeCapabilities::fileTransform | RecipeCapabilities::headless;
constexpr std::uint32_t submissionInteractive = RecipeCapabilities::fileTransform | RecipeCapabilities::requiresInteraction;

// Runs each row through a complete submission of two files, then follows one of two paths: a
// refused row must already have its result, an accepted row must start its operation and hand it
// the right folder.
TEST(JobCenterSubmission, WorkflowsAreAcceptedOrRefusedByPolicyDestinationAndSaveLocation)
{
    const QUuid saved = QUuid::createUuid();
    const QUrl leaseFolder = QUrl::fromLocalFile("/tmp/kivo-job-center/lease");
    const QUrl argumentFolder = QUrl::fromLocalFile("/tmp/kivo-job-center/argument");
    // With "same" the lease carries the id of the recipe's saved destination. With "other" it
    // carries a fresh random id, so it cannot match.
    enum class Lease { none, same, other };
    // With "first" only a.png gets a folder of its own and b.png has none, which is how a partly
    // covered selection is tested.
    enum class ItemFolders { none, first, all };
    struct Case {
        const char* name;
        Policy policy;
        bool unattended;
        bool destinationPolicy;
        Lease lease;
        bool outputDirectory;
        Save save;
        bool combines;
        ItemFolders itemFolders;
        const char* refusal; // null: accepted
        // The folder the operation must be handed. When an accepted row leaves this null, the
        // check is weaker: the argument folder must not be handed over, and that is tested only if
        // no item has its own folder.
        std::optional<QUrl> outputFolder;
    };
    // The rows fix the order in which these refusals win. Missing approval comes first:
    // "unattended, needs approval" also lacks a lease and asks each time, yet reports approval.
    // Next comes the picker, as in "destination, no lease, ask"; the same row with besideOriginal
    // reports the missing executor instead. A lease takes the picker refusal away, so
    // "destination, other lease" reports the executor even though it asks each time.
    const char* approval = "This operation requires interactive approval.";
    const char* picker = "Ask each time requires a destination picker.";
    const char* authorized = "This job requires an authorized destination executor.";
    // Neighbouring rows differ in few columns, so each pair isolates a rule. An interactive job
    // ignores the output directory argument, while a non-interactive one uses it. A lease beats
    // that argument in both modes. When asking each time without a directory, separate outputs
    // need a folder for both items, but a combining operation gets by with the one on the first
    // item. With a destination policy the argument does not help: "destination, no lease, ask" has
    // one and is still refused.
    const Case cases[] = {
        { "interactive, preferences", Policy::interactive, false, false, Lease::none, true, Save::askEachTime, false, ItemFolders::none, nullptr, std::nullopt },
        { "interactive, preferences, lease", Policy::interactive, false, false, Lease::same, true, Save::askEachTime, false, ItemFolders::none, nullptr, leaseFolder },
        { "interactive, destination, no lease", Policy::interactive, false, true, Lease::none, false, Save::besideOriginal, false, ItemFolders::none, authorized, std::nullopt },
        { "interactive, destination, other lease", Policy::interactive, false, true, Lease::other, false, Save::besideOriginal, false, ItemFolders::none, authorized, std::nullopt },
        { "interactive, destination, its lease", Policy::interactive, false, true, Lease::same, false, Save::besideOriginal, false, ItemFolders::none, nullptr, leaseFolder },
        { "unattended, needs approval", Policy::nonInteractive, false, true, Lease::none, false, Save::askEachTime, false, ItemFolders::none, approval, std::nullopt },
        { "non-interactive, output directory", Policy::nonInteractive, true, false, Lease::none, true, Save::askEachTime, false, ItemFolders::none, nullptr, argumentFolder },
        { "non-interactive, ask each time", Policy::nonInteractive, true, false, Lease::none, false, Save::askEachTime, false, ItemFolders::none, picker, std::nullopt },
        { "non-interactive, one item without a folder", Policy::nonInteractive, true, false, Lease::none, false, Save::askEachTime, false, ItemFolders::first, picker, std::nullopt },
        { "non-interactive, every item has a folder", Policy::nonInteractive, true, false, Lease::none, false, Save::askEachTime, false, ItemFolders::all, nullptr, std::nullopt },
        { "non-interactive, combining, one item has a folder", Policy::nonInteractive, true, false, Lease::none, false, Save::askEachTime, true, ItemFolders::first, nullptr, std::nullopt },
        { "non-interactive, combining, no item has a folder", Policy::nonInteractive, true, false, Lease::none, false, Save::askEachTime, true, ItemFolders::none, picker, std::nullopt },
        { "non-interactive, beside original", Policy::nonInteractive, true, false, Lease::none, false, Save::besideOriginal, false, ItemFolders::none, nullptr, std::nullopt },
        { "non-interactive, downloads", Policy::nonInteractive, true, false, Lease::none, false, Save::downloads, false, ItemFolders::none, nullptr, std::nullopt },
        { "non-interactive, preferences, lease", Policy::nonInteractive, true, false, Lease::same, true, Save::askEachTime, false, ItemFolders::none, nullptr, leaseFolder },
        { "non-interactive, destination, no lease, ask", Policy::nonInteractive, true, true, Lease::none, true, Save::askEachTime, false, ItemFolders::none, picker, std::nullopt },
        { "non-interactive, destination, no lease", Policy::nonInteractive, true, true, Lease::none, true, Save::besideOriginal, false, ItemFolders::none, authorized, std::nullopt },
        { "non-interactive, destination, other lease", Policy::nonInteractive, true, true, Lease::other, false, Save::askEachTime, false, ItemFolders::none, authorized, std::nullopt },
        { "non-interactive, destination, its lease", Policy::nonInteractive, true, true, Lease::same, false, Save::askEachTime, false, ItemFolders::none, nullptr, leaseFolder },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new harness, because the checks below expect the list of completed jobs
        // to hold this row's job alone and the unseen-failure flag to come from this row.
        JobCenterHarness harness(4, c.save);
        auto gate = std::make_shared<JobCenterGate>();
        harness.gates.push_back(gate);
        OperationDescriptor descriptor = gatedJobDescriptor("image.resize");
        descriptor.combinesItems = c.combines;
        ValidatedWorkflow workflow;
        // Without this the recipe keeps its default output policy, which is the case the row names
        // call "preferences".
        if (c.destinationPolicy)
            workflow.recipe.outputPolicy = RecipeOutputPolicy::destinationWith(saved);
        workflow.operations = { std::make_shared<GatedJobOperation>(descriptor, gate) };
        workflow.capabilities = { c.unattended ? submissionHeadless : submissionInteractive };
        SelectionSnapshot selection = jobCenterSelection({ "a.png", "b.png" });
        // Keyed by the item's URL, so an item without a folder is simply absent from the map.
        std::map<QUrl, QUrl> itemFolders;
        if (c.itemFolders != ItemFolders::none)
            itemFolders[selection.items[0].url] = argumentFolder;
        if (c.itemFolders == ItemFolders::all)
            itemFolders[selection.items[1].url] = argumentFolder;
        std::optional<DestinationLease> lease;
        if (c.lease != Lease::none)
            lease = DestinationLease { c.lease == Lease::same ? saved : QUuid::createUuid(), leaseFolder, nullptr };
        std::optional<QUrl> outputDirectory = c.outputDirectory ? std::optional<QUrl>(argumentFolder) : std::nullopt;

        auto handle = harness.center.submitWorkflow(workflow, selection, c.policy, lease, outputDirectory, itemFolders, false);
        // The newest record is last in the list. Comparing its id with the handle's proves that
        // both describe the same job, so the checks below can use either.
        auto record = harness.center.jobs().back();
        EXPECT_EQ(record->id(), handle->id());
        if (c.refusal) {
            // The result is read without pumping the event loop, so a refusal has to be complete
            // before submitWorkflow returns.
            std::optional<WorkflowResult> outcome = handle->result();
            ASSERT_TRUE(outcome.has_value());
            const JobResult& result = outcome->jobResult;
            // This is an assertion and not an expectation because the next lines index both
            // entries.
            ASSERT_EQ(result.failures.size(), 2u);
            // A refusal is reported once per selected item, under its file name and in selection
            // order, so two files give two failures with the same text and a total of 2.
            EXPECT_EQ(result.failures[0], (JobFailure { "a.png", c.refusal }));
            EXPECT_EQ(result.failures[1], (JobFailure { "b.png", c.refusal }));
            EXPECT_EQ(result.total, 2);
            EXPECT_TRUE(record->showsSuccessToast());
            EXPECT_TRUE(harness.center.hasUnseenFailures());
            // Comparing the whole list, and not just looking for the id, also shows that
            // completion was announced exactly once.
            EXPECT_EQ(harness.completed, std::vector<QUuid>({ record->id() }));
            EXPECT_EQ(harness.center.pendingCount(), 0);
            // The operation must never have been entered: a refusal is decided before any work
            // begins.
            EXPECT_FALSE(gate->is(&JobCenterGate::started));
            handle->cancel(); // a refused job has nothing to cancel
            continue;
        }
        // An accepted job has no result yet when the submit call returns.
        EXPECT_FALSE(handle->result().has_value());
        // The folder can be read only after the operation has started, so the event loop is pumped
        // until the gate says so. A refused row must not reach this point, as its operation never
        // starts and the wait would fail.
        ASSERT_TRUE(harness.pumpUntil([&] { return gate->is(&JobCenterGate::started); }));
        std::optional<QUrl> handed;
        {
            // The gate is shared with the running operation, so the folder is copied while its
            // mutex is held and compared after the lock is released.
            std::lock_guard lock(gate->mutex);
            handed = gate->outputDirectory;
        }
        if (c.outputFolder)
            EXPECT_EQ(handed, c.outputFolder);
        else if (c.itemFolders == ItemFolders::none)
            EXPECT_NE(handed, std::optional<QUrl>(argumentFolder)); // the argument is not used
    }
}

// A single step lends the job its own id and lane, while two steps become a generic chain in the
// local lane, even though both steps here are video operations.
TEST(JobCenterSubmission, AWorkflowRunsAsItsOnlyStepOrAsAChainInTheLocalLane)
{
    JobCenterHarness harness(4);
    auto videoGate = std::make_shared<JobCenterGate>();
    harness.gates.push_back(videoGate);
    ValidatedWorkflow oneStep;
    oneStep.operations = { std::make_shared<GatedJobOperation>(gatedJobDescriptor("video.mute"), videoGate) };
    oneStep.capabilities = { submissionHeadless };
    // The one-step job goes first and stays in the video lane, so that the chain submitted next
    // meets a lane that is already occupied.
    harness.center.submitWorkflow(oneStep, jobCenterSelection({ "a.mp4" }, FileKind::video), Policy::interactive,
        std::nullopt, std::nullopt, {}, false);
    auto videoRecord = harness.center.jobs().back();
    EXPECT_EQ(videoRecord->operationID(), "video.mute");
    EXPECT_EQ(harness.center.laneOccupancy(JobExecutionLane::video), 1);

    ValidatedWorkflow chain;
    chain.operations = { std::make_shared<GatedJobOperation>(gatedJobDescriptor("video.compress"), videoGate),
        std::make_shared<GatedJobOperation>(gatedJobDescriptor("video.join"), videoGate) };
    // Two operations need two capability sets, even when the sets are equal.
    chain.capabilities = { submissionHeadless, submissionHeadless };
    // The chain gets an empty selection, which gives a count of 0 and leaves no items from which a
    // common kind could be taken.
    harness.center.submitWorkflow(chain, SelectionSnapshot({}), Policy::interactive, std::nullopt, std::nullopt, {}, false);
    auto chainRecord = harness.center.jobs().back();
    EXPECT_EQ(chainRecord->operationID(), "workflow.chain");
    EXPECT_EQ(chainRecord->count(), 0);
    EXPECT_FALSE(chainRecord->itemKind().has_value());
    EXPECT_EQ(harness.center.laneOccupancy(JobExecutionLane::local), 1);
    EXPECT_FALSE(chainRecord->isQueued()); // the video lane being full does not hold it
    // This test does not open the gate that both steps share, yet a chain without items still has
    // to arrive at a result.
    ASSERT_TRUE(harness.pumpUntil([&] { return chainRecord->result().has_value(); }));
}

// Failures are listed per item, so a refusal without items has an empty list and a total of 0. The
// job must still count as failed and be announced once.
TEST(JobCenterSubmission, ARefusedWorkflowWithoutItemsStillFinishesAsAFailure)
{
    JobCenterHarness harness(4, Save::askEachTime);
    ValidatedWorkflow workflow;
    workflow.operations = { std::make_shared<GatedJobOperation>(gatedJobDescriptor("image.resize"), std::make_shared<JobCenterGate>()) };
    // An interactive step under the non-interactive policy is what triggers the refusal.
    workflow.capabilities = { submissionInteractive };
    auto handle = harness.center.submitWorkflow(workflow, SelectionSnapshot({}), Policy::nonInteractive, std::nullopt,
        std::nullopt, {}, false);
    ASSERT_TRUE(handle->result().has_value());
    EXPECT_EQ(handle->result()->jobResult.total, 0);
    EXPECT_TRUE(handle->result()->jobResult.failures.empty());
    // The flag is set although the failure list is empty, so it cannot be derived from the number
    // of failures.
    EXPECT_TRUE(harness.center.hasUnseenFailures());
    EXPECT_EQ(harness.completed.size(), 1u);
}

// Uses two jobs with the same operation id: the first starts at once and the second has to wait,
// which gives one record in each state to compare.
TEST(JobCenterSubmission, RecordsKeepTheCommonKindAndTheirStateTitles)
{
    JobCenterHarness harness(4);
    auto first = harness.submit("image.compress");
    EXPECT_EQ(first.record->itemKind(), FileKind::image);
    EXPECT_FALSE(first.record->isQueued());
    EXPECT_EQ(first.record->title(), "Compressing 1 image");
    EXPECT_FALSE(first.record->isCancellable());

    std::vector<FileItem> mixed = jobCenterSelection({ "a.png", "b.png" }).items;
    // One document among the images is enough to leave the record without a common kind, so its
    // title counts "files" where the first one counted "image".
    mixed.emplace_back(QUrl::fromLocalFile("/tmp/kivo-job-center/c.docx"), FileKind::document, 5);
    auto gate = std::make_shared<JobCenterGate>();
    harness.gates.push_back(gate);
    harness.center.submit(std::make_shared<GatedJobOperation>(gatedJobDescriptor("image.compress"), gate),
        SelectionSnapshot(mixed), true);
    auto second = harness.center.jobs().back();
    EXPECT_FALSE(second->itemKind().has_value());
    EXPECT_EQ(second->count(), 3);
    EXPECT_TRUE(second->isQueued());
    // Waiting makes the difference here: the queued job can be cancelled, while the running job
    // above cannot.
    EXPECT_TRUE(second->isCancellable());
    EXPECT_EQ(second->title(), "Queued · Compressing 3 files");
    // One job is running and one is waiting, so a count of 1 means that running jobs are not
    // included.
    EXPECT_EQ(harness.center.pendingCount(), 1);

    int notifications = 0;
    // A connection to a lambda without a context object is called directly by the emitting call,
    // so the counter is up to date as soon as each setter returns.
    QObject::connect(second.get(), &JobRecord::changed, [&] { ++notifications; });
    second->markQueued(); // nothing changes, nothing is told
    EXPECT_EQ(notifications, 0);
    QUuid receipt = QUuid::createUuid();
    second->setUndoReceiptID(receipt);
    // Setting the same receipt again must stay silent, so the two calls add up to one
    // notification.
    second->setUndoReceiptID(receipt);
    EXPECT_EQ(notifications, 1);
}

TEST(JobCenterSubmission, FinishedRecordsSummariseTheirResult)
{
    struct Case {
        const char* name;
        OperationKind kind;
        bool usedFallback;
        bool savedToDownloads;
        std::optional<std::string> message;
        std::optional<std::string> summary;
        std::optional<std::string> fallbackTitle;
    };
    // A message replaces the counted summary entirely. Otherwise the kind picks the verb: 3 of 4
    // are "converted" for a conversion and "completed" for a tool. A fallback title appears only
    // when the fallback was used, and reads "Downloads" if the files went there and "Fallback
    // folder" if not.
    const Case cases[] = {
        { "convert", OperationKind::convert, false, false, std::nullopt, "3 of 4 converted", std::nullopt },
        { "tool", OperationKind::tool, true, true, std::nullopt, "3 of 4 completed", "Downloads" },
        { "action with a message", OperationKind::action, true, false, "Copied.", "Copied.", "Fallback folder" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is built on its own, without a job center, so nothing but the update below
        // can change it.
        JobRecord record(gatedJobDescriptor("image.resize", false, c.kind), 4, FileKind::image, {}, {}, false);
        EXPECT_FALSE(record.summaryText().has_value());
        JobResult::Fields fields;
        fields.total = 4;
        fields.successfulItemCount = 3;
        fields.usedFallback = c.usedFallback;
        fields.message = c.message;
        // The progress passed in is 0.3, yet the record must read 1.0 afterwards: having a result
        // makes the job count as fully done.
        record.update(0.3, JobResult::make(fields), c.savedToDownloads, {});
        EXPECT_EQ(record.summaryText(), c.summary);
        EXPECT_EQ(record.fallbackLocationTitle(), c.fallbackTitle);
        EXPECT_EQ(record.progress(), 1.0);
    }
}

// The aggregate is the average progress of unfinished jobs, weighted by item count, and 0 when
// there are no jobs.
TEST(JobCenterSubmission, AggregateProgressWeighsUnfinishedJobsByTheirItems)
{
    JobCenterHarness harness(8);
    EXPECT_EQ(harness.center.aggregateProgress(), 0.0);
    auto a = harness.submit("image.resize", false, 2);
    auto b = harness.submit("image.crop", false, 2);
    a.record->update(0.5, std::nullopt, false, {});
    // Progress above 1 is capped, so the average is (0.5 × 2 + 1.0 × 2) / 4 = 0.75. Without the
    // cap it would be 1.0.
    b.record->update(1.5, std::nullopt, false, {});
    EXPECT_DOUBLE_EQ(harness.center.aggregateProgress(), 0.75);
    // Once finished, b drops out of the average. Were it still counted as complete, the next value
    // would be (0 × 2 + 1 × 2) / 4 = 0.5 and not 0.
    ASSERT_TRUE(harness.finish(b));
    EXPECT_DOUBLE_EQ(harness.center.aggregateProgress(), 0.0); // a's 0.5 was overwritten by its own tick
    EXPECT_EQ(harness.center.latestFallbackJob(), nullptr);
}

// Titles are built from the operation, the item count, the common kind and, once there is one, the
// result. The table covers both tenses and the cases where a failure or a message takes over.
TEST(ProgressPresentationTitles, TitlesFollowTheOperationTheItemsAndTheResult)
{
    auto descriptor = [](const char* id, OperationKind kind, const char* title) {
        OperationDescriptor d;
        d.id = id;
        d.kind = kind;
        d.title = title;
        return d;
    };
    // Builds a finished result with the given number of failures. Its total stays 3 whatever count
    // the row uses, so the number in a title has to come from the row's count or from the
    // failures.
    auto withFailures = [](int failed, std::optional<std::string> message) {
        JobResult::Fields fields;
        for (int i = 0; i < failed; ++i)
            fields.failures.push_back({ "f", "bad" });
        fields.message = std::move(message);
        fields.total = 3;
        return JobResult::make(fields);
    };
    struct Case {
        OperationDescriptor operation;
        int count;
        std::optional<FileKind> kind;
        std::optional<JobResult> result;
        const char* title;
    };
    // Without a result the title is in the present tense, with one in the past. Failures win over
    // a message, so "Also a message" is dropped, and a message wins over the past-tense title. The
    // verb follows the id: metadata.remove is titled "Strip" but reads "Removing metadata from". A
    // conversion names its target by title, so image.png titled "JPG" reads "to JPG", and it says
    // "files" even for images. An unknown id falls back to "Running" or "Completed" plus its
    // title. A count of 0 takes the plural.
    const Case cases[] = {
        { descriptor("image.compress", OperationKind::tool, "Compress"), 3, FileKind::image, std::nullopt, "Compressing 3 images" },
        { descriptor("pdf.compress", OperationKind::tool, "Compress"), 3, FileKind::pdf, withFailures(0, std::nullopt), "Compressed 3 PDFs" },
        { descriptor("image.png", OperationKind::convert, "PNG"), 2, FileKind::image, withFailures(0, std::nullopt), "Converted 2 files to PNG" },
        { descriptor("pdf.jpeg", OperationKind::convert, "JPEG"), 1, FileKind::pdf, std::nullopt, "Converting 1 file to JPEG" },
        { descriptor("image.compress", OperationKind::tool, "Compress"), 3, FileKind::image, withFailures(2, "Also a message"), "Compress failed · 2 files" },
        { descriptor("image.compress", OperationKind::tool, "Compress"), 3, FileKind::image, withFailures(1, std::nullopt), "Compress failed · 1 file" },
        { descriptor("image.compress", OperationKind::tool, "Compress"), 3, FileKind::image, withFailures(0, "Cancelled"), "Cancelled" },
        { descriptor("image.resize", OperationKind::tool, "Resize"), 1, FileKind::image, withFailures(0, std::nullopt), "Resized 1 image" },
        { descriptor("video.mute", OperationKind::tool, "Mute"), 1, FileKind::video, std::nullopt, "Muting 1 video" },
        { descriptor("pdf.compress", OperationKind::tool, "Compress"), 1, FileKind::pdf, withFailures(0, std::nullopt), "Compressed 1 PDF" },
        { descriptor("image.png", OperationKind::convert, "JPG"), 1, FileKind::image, withFailures(0, std::nullopt), "Converted 1 file to JPG" },
        { descriptor("pdf.split", OperationKind::tool, "Split"), 1, FileKind::pdf, withFailures(0, std::nullopt), "Split 1 PDF" },
        { descriptor("pdf.split", OperationKind::tool, "Split"), 1, FileKind::pdf, std::nullopt, "Splitting 1 PDF" },
        { descriptor("x.foo", OperationKind::tool, "Foo"), 3, std::nullopt, std::nullopt, "Running Foo 3 files" },
        { descriptor("x.foo", OperationKind::tool, "Foo"), 3, FileKind::folder, withFailures(0, std::nullopt), "Completed Foo 3 folders" },
        { descriptor("action.copy-path", OperationKind::action, "Copy Path"), 1, FileKind::image, std::nullopt, "Copying path for 1 image" },
        { descriptor("action.copy-path", OperationKind::action, "Copy Path"), 2, FileKind::video, withFailures(0, std::nullopt), "Copied paths for 2 videos" },
        { descriptor("action.copy-path", OperationKind::action, "Copy Path"), 0, std::nullopt, std::nullopt, "Copying paths for 0 files" },
        { descriptor("action.float", OperationKind::action, "Float"), 2, FileKind::image, std::nullopt, "Adding 2 images to Float" },
        { descriptor("action.terminal", OperationKind::action, "Terminal"), 1, FileKind::folder, withFailures(0, std::nullopt), "Opened 1 folder in Terminal" },
        { descriptor("metadata.remove", OperationKind::tool, "Strip"), 2, FileKind::image, std::nullopt, "Removing metadata from 2 images" },
        // Files go to a device with KDE Connect here, and are named so.
        { descriptor("action.airdrop", OperationKind::action, "Send to Device"), 1, FileKind::image, withFailures(1, std::nullopt), "Send to Device failed · 1 file" },
        { descriptor("action.airdrop", OperationKind::action, "Send to Device"), 2, FileKind::image, std::nullopt, "Sending 2 images with KDE Connect" },
        { descriptor("action.airdrop", OperationKind::action, "Send to Device"), 1, FileKind::pdf, withFailures(0, std::nullopt), "Sent 1 PDF with KDE Connect" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressPresentation::title(c.operation, c.count, c.kind, c.result), c.title) << c.operation.id;
    // A language whose nouns do not change with a count keeps its one form.
    setLanguageOverride("vi");
    // These are expectations and not assertions, so a failure here still lets the language be
    // reset below.
    EXPECT_EQ(ProgressPresentation::itemCountText(1, FileKind::image), "1 ảnh");
    EXPECT_EQ(ProgressPresentation::itemCountText(3, FileKind::image), "3 ảnh");
    // The override is not tied to this scope. Left in place, it would give later tests in the same
    // process Vietnamese titles.
    setLanguageOverride({});
}

TEST(ProgressPresentationTitles, WeightedProgressAndTheCompletionWindow)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct WeightCase {
        std::vector<std::pair<double, int>> pairs;
        double expected;
    };
    // Values are clamped to 0 through 1 and NaN counts as 0 while keeping its weight: (0 × 1 + 1 ×
    // 1) / 2 = 0.5. A negative weight adds nothing. When no weight is left, as with no pairs or a
    // weight of 0, the answer is 0 and not a division by zero.
    const WeightCase weights[] = {
        { { { 0.5, 2 }, { 1.5, 2 } }, 0.75 },
        { { { 0.5, 0 } }, 0.0 },
        { {}, 0.0 },
        { { { nan, 1 }, { 1.0, 1 } }, 0.5 },
        { { { -1.0, 1 }, { 0.5, -3 } }, 0.0 },
    };
    for (const WeightCase& c : weights)
        EXPECT_DOUBLE_EQ(ProgressPresentation::weightedProgress(c.pairs), c.expected);

    using namespace std::chrono;
    // A fixed start time keeps the test independent of the real clock.
    const system_clock::time_point start { seconds(1000) };
    struct WindowCase {
        const char* name;
        seconds ran;
        milliseconds since;
        bool extended;
        std::optional<std::string> id;
        std::optional<double> left;
    };
    // The window lasts 1.5 seconds, or 3 when extended, so one second after completion 0.5 or 2.0
    // seconds remain. At exactly 1.5 or 3 seconds it is already over, and the answer is null and
    // not 0. A job that ran for 12 seconds gets no window, even 0.1 seconds after it ended, unless
    // it is action.share.
    const WindowCase windows[] = {
        { "quick job after a second", seconds(3), milliseconds(1000), false, "image.resize", 0.5 },
        { "extended", seconds(3), milliseconds(1000), true, std::nullopt, 2.0 },
        { "window over", seconds(3), milliseconds(1500), false, "image.resize", std::nullopt },
        { "extended window over", seconds(3), milliseconds(3000), true, "image.resize", std::nullopt },
        { "long job", seconds(12), milliseconds(100), false, "image.resize", std::nullopt },
        { "long share keeps its window", seconds(12), milliseconds(1000), false, "action.share", 0.5 },
    };
    for (const WindowCase& c : windows) {
        SCOPED_TRACE(c.name);
        auto completed = start + c.ran;
        auto left = ProgressPresentation::remainingCompletionTime(start, completed, completed + c.since, c.extended, c.id);
        // Has to be an assertion, because the comparison below dereferences both optionals.
        ASSERT_EQ(left.has_value(), c.left.has_value());
        if (left)
            EXPECT_NEAR(*left, *c.left, 1e-9);
    }
    // A job that has not completed has no window at all.
    EXPECT_FALSE(ProgressPresentation::remainingCompletionTime(start, std::nullopt, start, false, std::nullopt));
}

}
}
