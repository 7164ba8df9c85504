/*
 * Checks the value types that describe a file job and the channel that announces its effects.
 * Results fill in counts and file lists that the caller left out, and the default way of running
 * an operation builds such a result from the returned outputs. Effects record what happened to a
 * file on disk, and events turn them into old-to-new URL pairs. The channel hands events to its
 * current subscribers.
 */
#include "KivoCore/Jobs/FileOperation.h"
#include "KivoCore/Jobs/LocalEffectChannel.h"

#include "Platform/Error.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kivo {
namespace {

TEST(JobResult, DerivesWhatIsNotGivenAndKeepsWhatIs)
{
    struct Case {
        int total;
        int failures;
        bool cancelled;
        std::optional<int> givenCount;
        int expectedCount;
    };
    // Without a given count, successes are total minus failures, held at zero: 5 - 2 gives 3,
    // while 2 - 3 gives 0 rather than -1. A cancelled job counts 0 even when nothing failed.
    const Case cases[] = {
        { 5, 2, false, std::nullopt, 3 },
        { 2, 3, false, std::nullopt, 0 },
        { 5, 0, true, std::nullopt, 0 },
        { 5, 2, true, 4, 4 }, // given values are kept even when they disagree
    };
    for (const Case& c : cases) {
        JobResult result = JobResult::make({ .failures = std::vector<JobFailure>(std::size_t(c.failures), JobFailure { "f", "m" }),
            .total = c.total, .cancelled = c.cancelled, .successfulItemCount = c.givenCount });
        EXPECT_EQ(result.successfulItemCount, c.expectedCount) << c.total << " " << c.failures;
    }
    std::vector<QUrl> outputs { QUrl::fromLocalFile("/o/a.png") };
    EXPECT_EQ(JobResult::make({ .outputs = outputs }).successfulFiles, outputs);
    // An explicitly empty list counts as given and stays empty; outputs are used only when the
    // field is left out altogether.
    EXPECT_TRUE(JobResult::make({ .outputs = outputs, .successfulFiles = std::vector<QUrl> {} }).successfulFiles.empty());
}

TEST(OperationDescriptor, EveryFieldCountsAndKindsReadOnlyTheirExactNames)
{
    OperationDescriptor base { "image.compress", OperationKind::tool, "Compress", std::nullopt };
    OperationDescriptor cancellable = base;
    cancellable.supportsCancellation = true;
    // An empty symbol name differs from no symbol at all, so equality must not treat the two
    // alike.
    OperationDescriptor emptySymbol = base;
    emptySymbol.systemImage = "";
    EXPECT_NE(base, cancellable);
    EXPECT_NE(base, emptySymbol);
    EXPECT_EQ(base, OperationDescriptor(base));
    EXPECT_EQ(operationKindFromRawValue("action"), OperationKind::action);
    EXPECT_EQ(operationKindFromRawValue("Action"), std::nullopt);
}

// Returns two outputs whatever the size of the request, so a test can tell a count of items from a
// count of outputs. Progress is reported before the failure check, so a failing run has still
// reported 0.5.
class TwoOutputs : public FileOperation {
public:
    bool fail = false;
    OperationDescriptor descriptor() const override { return { "test.two", OperationKind::tool, "Two" }; }
    bool isAvailable(const FileItem&) const override { return true; }
    std::vector<QUrl> run(const OperationRequest&, const ProgressFunction& progress) override
    {
        progress(0.5);
        if (fail)
            throw Error("The disk is full.");
        return { QUrl::fromLocalFile("/o/1"), QUrl::fromLocalFile("/o/2") };
    }
};

TEST(FileOperation, DefaultResultCountsEveryItemOfTheRequest)
{
    TwoOutputs operation;
    // Three items go in and two files come out; the success count has to follow the items and be
    // 3.
    OperationRequest request { std::vector<FileItem>(3, FileItem(QUrl::fromLocalFile("/i/x"), FileKind::other, 1)), std::nullopt };
    std::vector<double> reported;
    JobResult result = operation.runResult(request, [&](double p) { reported.push_back(p); });
    EXPECT_EQ(result.total, 3);
    EXPECT_EQ(result.successfulItemCount, 3);
    EXPECT_EQ(result.outputs, result.successfulFiles);
    EXPECT_EQ(result.outputs.size(), 2u);
    EXPECT_EQ(reported, std::vector<double> { 0.5 });

    // An error thrown by run leaves runResult as the same exception with its message intact; it is
    // not turned into a failure entry of a result.
    operation.fail = true;
    try {
        operation.runResult(request, [](double) { });
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), "The disk is full.");
    }
}

LocalEffect effect(LocalEffect::Kind kind, LocalEffect::Placement placement, LocalEffect::SourceDeletion deletion)
{
    LocalEffect effect;
    effect.id = QUuid::createUuid();
    effect.kind = kind;
    effect.originalURL = QUrl::fromLocalFile("/a/old");
    effect.resultingURL = QUrl::fromLocalFile("/b/new");
    effect.placement = placement;
    effect.sourceDeletion = deletion;
    return effect;
}

TEST(LocalEffect, OnlyPublishedRenamesAndCompletedMovesRemap)
{
    using K = LocalEffect::Kind;
    using P = LocalEffect::Placement;
    using D = LocalEffect::SourceDeletion;
    struct Case {
        LocalEffect effect;
        std::optional<K> committed;
        bool remaps;
    };
    // The committed kind reflects what really happened: a move whose original was kept is a copy,
    // so the old URL stays valid and nothing is remapped. An effect that was not placed, or was a
    // no-op, commits nothing, even with the source marked deleted.
    const Case cases[] = {
        { effect(K::rename, P::published, D::notRequested), K::rename, true },
        { effect(K::move, P::published, D::deleted), K::move, true },
        { effect(K::move, P::published, D::originalKept), K::copy, false },
        { effect(K::copy, P::published, D::notRequested), K::copy, false },
        { effect(K::rename, P::notPlaced, D::notRequested), std::nullopt, false },
        { effect(K::move, P::noOp, D::deleted), std::nullopt, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.effect.committedKind(), c.committed);
        LocalEffectEvent forward { QUuid::createUuid(), { c.effect }, LocalEffectEvent::Direction::forward };
        // An inverse event carries the same effect unchanged; only the direction swaps the two
        // ends of the pair.
        LocalEffectEvent inverse { forward.jobID, { c.effect }, LocalEffectEvent::Direction::inverse };
        if (c.remaps) {
            EXPECT_EQ(forward.remappings(), (std::vector<LocalURLRemapping> { { c.effect.originalURL, c.effect.resultingURL } }));
            EXPECT_EQ(inverse.remappings(), (std::vector<LocalURLRemapping> { { c.effect.resultingURL, c.effect.originalURL } }));
        } else {
            EXPECT_TRUE(forward.remappings().empty());
        }
    }
    LocalEffect first = effect(K::copy, P::published, D::notRequested);
    // Copied rather than built by a second helper call, because the helper draws a new id each
    // time.
    LocalEffect second = first;
    EXPECT_EQ(first, second);
    // Both leases are made from the same empty input, yet the effects become unequal, so equal
    // contents do not make two leases equal.
    second.scopeLease = SecurityScopeLease::make({});
    first.scopeLease = SecurityScopeLease::make({});
    EXPECT_NE(first, second);
}

TEST(LocalEffect, IdentityIsTheItemsDeviceAndNumber)
{
    test::TemporaryFolder folder;
    auto path = folder.write("a.txt", "x");
    auto identity = LocalResourceIdentity::capture(QUrl::fromLocalFile(QString::fromStdString(path.string())));
    // A rename within the folder keeps the item's device and number, so the identity taken under
    // the old name must match the one under the new name. The old path then has no item, and
    // capturing it throws.
    std::filesystem::rename(path, folder / "b.txt");
    EXPECT_EQ(LocalResourceIdentity::capture(QUrl::fromLocalFile(QString::fromStdString((folder / "b.txt").string()))), identity);
    EXPECT_THROW(LocalResourceIdentity::capture(QUrl::fromLocalFile(QString::fromStdString(path.string()))), std::filesystem::filesystem_error);
}

TEST(LocalEffectChannel, DeliversToTheHandlersSubscribedWhenPublishingStarts)
{
    LocalEffectChannel channel;
    channel.publish({}); // nobody listens: nothing happens
    std::vector<std::string> heard;
    QUuid removed = channel.subscribe([&](const LocalEffectEvent&) { heard.push_back("removed"); });
    channel.unsubscribe(removed);
    // Unsubscribing an id that was never handed out is harmless.
    channel.unsubscribe(QUuid::createUuid());
    QUuid late;
    channel.subscribe([&](const LocalEffectEvent&) {
        heard.push_back("first");
        // Subscribes once, from inside a running handler, so publishing has to tolerate a change
        // to the handler list midway.
        if (late.isNull())
            late = channel.subscribe([&](const LocalEffectEvent&) { heard.push_back("late"); });
    });
    channel.publish({});
    EXPECT_EQ(heard, std::vector<std::string> { "first" });
    // The late handler missed the first round but is part of this one: one entry from before plus
    // "first" and "late" makes three.
    channel.publish({});
    EXPECT_EQ(heard.size(), 3u);
}

}
}
