/*
 * Tests that flushRecentEdits reports done only after the store's disk writes have finished. Each
 * test blocks the store's disk worker with a job waiting on a promise, starts the flush, sees that
 * done has not run, then releases the worker and lets everything settle. The result is read back
 * from the folder through a separate VeskRecentDisk, not from the store's memory.
 */
#include "KivoVeskApp/Recent/VeskRecentDisk.h"
#include "KivoVeskApp/Recent/VeskRecentStore.h"
#include "KivoVeskApp/tests/EditorWindowFixture.h"
#include "KivoVeskApp/tests/RecentTestSupport.h"
#include "Platform/MainThread.h"
#include "Platform/SerialExecutor.h"

#include <future>

namespace kivo::test {
namespace {

// Editors linked to entries of a Recent store of the test's own, on a
// temporary folder.
class EditorRecentFlushTest : public EditorWindowTest {
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        store = std::make_unique<VeskRecentStore>(folder.path() / "Recent", *defaults, nullptr,
            [] { return std::optional<std::string>(); }, clock);
        coordinator->setRecentAccess(VeskEditorCoordinator::recentAccess(*store));
    }
    void TearDown() override
    {
        // The coordinator goes first because its access was made from the store. Remaining disk
        // and main thread work then runs out while the store still exists.
        coordinator.reset();
        settleStore();
        store.reset();
        EditorWindowTest::TearDown();
    }

    void settleStore()
    {
        // Work can hop between the disk worker and the main thread, so one pass over both may
        // leave a follow-up job behind. Several rounds let such a chain finish.
        for (int round = 0; round < 6; ++round) {
            store->diskExecutor().waitUntilIdle();
            MainThread::drainForTesting();
        }
    }

    // A capture stored in the Recent store, opened in an editor linked to it.
    std::pair<VeskRecentRecord, VeskEditorWindowController*> openStoredCapture()
    {
        VeskRecentRecord record = kivo::test::makeRecord(100, std::string("area"), 60, 40);
        store->insert(record);
        store->enqueueWrite(record, kivo::test::documentOf(60, 40), std::nullopt);
        // The write lands before the editor opens, so later writes in a test come from its own
        // edits.
        settleStore();
        auto& controller = coordinator->openEditor(kivo::test::documentOf(60, 40), QStringLiteral("Capture"), true, record.id);
        return { record, &controller };
    }

    // What a fresh process would read back for the entry.
    std::size_t annotationsOnDisk(const VeskRecentRecord& record) const
    {
        VeskRecentDisk disk(folder.path() / "Recent");
        disk.load();
        return disk.loadDocument(record).annotations.size();
    }

    std::unique_ptr<VeskRecentStore> store;
};

TEST_F(EditorRecentFlushTest, FlushReportsDoneOnlyOnceASlowWriteOfTheEditHasLanded)
{
    auto [record, controller] = openStoredCapture();
    edit(*controller);
    edit(*controller);

    // The disk worker is busy with an earlier, slow job: the edit's write
    // queues behind it.
    std::promise<void> release;
    // A shared_future can be copied into the posted job, while a plain future can only be moved.
    std::shared_future<void> gate = release.get_future().share();
    store->diskExecutor().post([gate] { gate.wait(); });

    // Stays empty until done runs, then keeps the count found on disk at that very moment, so a
    // write landing later cannot hide an early callback.
    std::optional<std::size_t> onDiskWhenDone;
    coordinator->flushRecentEdits([&] { onDiskWhenDone = annotationsOnDisk(record); });
    for (int i = 0; i < 5; ++i) {
        MainThread::drainForTesting();
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(onDiskWhenDone) << "done while the write was still queued";

    // Must come before settleStore, whose wait for an idle worker would otherwise never end.
    release.set_value();
    settleStore();
    ASSERT_TRUE(onDiskWhenDone);
    EXPECT_EQ(*onDiskWhenDone, 2u) << "both edits were on disk when done ran";
}

TEST_F(EditorRecentFlushTest, FlushWithNothingLinkedStillWaitsForWritesAlreadyQueued)
{
    VeskRecentRecord record = kivo::test::makeRecord(100, std::string("area"), 60, 40);
    store->insert(record);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    store->diskExecutor().post([gate] { gate.wait(); });
    // No editor is open here, so the flush has no edits of its own to write; this write, queued
    // behind the blocked job, is what it must wait for.
    store->enqueueWrite(record, kivo::test::documentOf(60, 40), std::nullopt);

    bool done = false;
    coordinator->flushRecentEdits([&] { done = true; });
    MainThread::drainForTesting();
    EXPECT_FALSE(done);
    release.set_value();
    settleStore();
    EXPECT_TRUE(done);
    EXPECT_EQ(annotationsOnDisk(record), 0u);
}

}
}
