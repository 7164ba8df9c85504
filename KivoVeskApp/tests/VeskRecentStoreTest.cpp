/*
 * Exercises the recent-captures store against a temporary folder, in-memory defaults, an in-memory
 * pasteboard and a virtual clock, so no test depends on real time or the system clipboard. A test
 * changes the list on the main thread, which queues disk jobs, and then calls settle() to run
 * those jobs and their main-thread completions. Assertions placed before settle() check what
 * changes at once; those after it check what landed in the list, in index.json and in the entry
 * folders. The fixture's clock, pasteboard and source name are shared with the store, so a test
 * steers it by changing them.
 */
#include "KivoVeskApp/Recent/VeskRecentClipboardWatcher.h"
#include "KivoVeskApp/Recent/VeskRecentDisk.h"
#include "KivoVeskApp/Recent/VeskRecentError.h"
#include "KivoVeskApp/Recent/VeskRecentStore.h"
#include "KivoVeskApp/Recent/VeskRecentThumbnail.h"

#include "KivoEngines/Image/PngCodec.h"
#include "Platform/Defaults.h"
#include "Platform/MainThread.h"
#include "Platform/MemoryPasteboard.h"
#include "Platform/SerialExecutor.h"
#include "Platform/VirtualClock.h"
#include "RecentTestSupport.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::documentOf;
using test::makeRecord;

class RecentStoreTest : public ::testing::Test {
protected:
    RecentStoreTest() { m_store = makeStore(); }

    // Each call builds a store on the same folder, defaults, pasteboard and clock, so a second one
    // sees what the first left there. The source callback reads m_source when it is called, which
    // lets a test switch the app name after construction.
    std::unique_ptr<VeskRecentStore> makeStore()
    {
        return std::make_unique<VeskRecentStore>(root(), *m_defaults, &m_pasteboard,
            [this] { return m_source; }, m_clock);
    }

    fs::path root() const { return m_folder / "Recent"; }

    // Runs the disk jobs and their completions until nothing is left.
    void settle(VeskRecentStore& store)
    {
        // A copied image passes between the main thread and the workers several
        // times; a fixed number of rounds covers the longest chain.
        for (int round = 0; round < 20; ++round) {
            // Disk work is finished before the main thread is drained, because a job's completion
            // may queue further jobs; those are picked up by the next round.
            store.diskExecutor().waitUntilIdle();
            // The watcher can be null, so its decode worker is waited for only when there is one.
            if (auto* watcher = store.watcher())
                watcher->decodeExecutor().waitUntilIdle();
            MainThread::drainForTesting();
        }
    }
    void settle() { settle(*m_store); }

    std::vector<QUuid> ids() const
    {
        // Follows the list order, so comparing the result checks order and uniqueness as well as
        // membership.
        std::vector<QUuid> result;
        for (const auto& entry : m_store->entries())
            result.push_back(entry.id);
        return result;
    }

    // Reads the file as it is on disk now. Parsing throws if the file is missing or half written,
    // so call settle() first.
    nlohmann::json index() const
    {
        std::ifstream in(root() / "index.json");
        return nlohmann::json::parse(in);
    }

    std::optional<QUuid> addCopied(const QImage& image)
    {
        // The callback writes to these locals by reference, so settle() has to run it before this
        // method returns. The finished flag tells a callback that delivered no id from one that
        // never ran.
        std::optional<QUuid> result;
        bool finished = false;
        m_store->addCopiedImage(image, m_source, [&](std::optional<QUuid> id) {
            result = id;
            finished = true;
        });
        settle();
        EXPECT_TRUE(finished);
        return result;
    }

    test::TemporaryFolder m_folder;
    // Shared by all stores a test builds, so a setting written through one can be read by the
    // next.
    std::shared_ptr<Defaults> m_defaults = Defaults::inMemory();
    MemoryPasteboard m_pasteboard;
    VirtualClock m_clock;
    std::optional<std::string> m_source = std::string("Gimp");
    // Declared last so that it is destroyed first, while the folder, clock, pasteboard and
    // m_source it was built with still exist.
    std::unique_ptr<VeskRecentStore> m_store;
};

TEST_F(RecentStoreTest, InsertKeepsTheFiveNewestAndDropsTheRestsMaps)
{
    std::vector<VeskRecentRecord> records;
    // Dates run from 100 to 105, so the sixth insert pushes out records[0], the oldest. That
    // leaves records[5] in front and records[1] at the back.
    for (int i = 0; i < 6; ++i) {
        records.push_back(makeRecord(100 + i));
        m_store->insert(records.back());
        m_store->enqueueWrite(records.back(), documentOf(20, 20), std::nullopt);
    }
    ASSERT_EQ(m_store->entries().size(), 5u);
    EXPECT_EQ(m_store->entries().front().id, records[5].id);
    EXPECT_EQ(m_store->entries().back().id, records[1].id);
    // Checked before settle(): the revision goes with the entry at once, although its write is
    // still queued.
    EXPECT_FALSE(m_store->revisions().count(records[0].id));
    settle();
    EXPECT_EQ(m_store->completedVersion(), m_store->queueVersion());
    EXPECT_EQ(index()["entries"].size(), 5u);
    // The write of the dropped record completes after the drop and must not bring a thumbnail back
    // for it.
    EXPECT_FALSE(m_store->thumbnails().count(records[0].id));
    ASSERT_TRUE(m_store->entries().front().thumbnail);
    // 50 x 50 is the size in points; a 100 x 100 pixel thumbnail reaches it at a device pixel
    // ratio of 2.
    EXPECT_EQ(m_store->entries().front().thumbnail->deviceIndependentSize(), QSizeF(50, 50));
}

TEST_F(RecentStoreTest, EqualDatesKeepTheirOrderAndAReinsertedIdStaysSingle)
{
    auto first = makeRecord(100);
    auto second = makeRecord(100);
    m_store->insert(first);
    m_store->insert(second);
    // On equal dates the later insert goes in front.
    EXPECT_EQ(ids(), (std::vector<QUuid> { second.id, first.id }));
    auto older = first;
    older.date = 50;
    m_store->insert(makeRecord(75));
    // Reuses the id of first with date 50. The old entry at 100 has to go, leaving three entries
    // with this one behind the 75.
    m_store->insert(older);
    ASSERT_EQ(ids().size(), 3u);
    EXPECT_EQ(ids().back(), first.id);
    EXPECT_EQ(m_store->entries().front().mode, CaptureMode::area);
}

TEST_F(RecentStoreTest, ACaptureMadeBeforeTheLoadSurvivesIt)
{
    auto stored = makeRecord(100);
    {
        // Fills the folder through a separate disk object, in its own scope, so that the store
        // finds an entry it did not write itself.
        VeskRecentDisk disk(root());
        disk.load();
        disk.add(stored, documentOf(10, 10), std::nullopt);
    }
    auto fresh = makeRecord(200);
    m_store->insert(fresh);
    m_store->loadIfNeeded();
    auto again = stored;
    again.date = 300;
    m_store->insert(again); // the same id, inserted before the load lands
    settle();
    // The entry on disk still says 100, but the 300 in memory wins, which puts stored ahead of
    // fresh at 200. Neither insert was written, so fresh can only come from the list in memory.
    EXPECT_EQ(ids(), (std::vector<QUuid> { stored.id, fresh.id }));
    EXPECT_EQ(m_store->records().front().date, 300);
    EXPECT_TRUE(m_store->entries().front().thumbnail) << "the loaded thumbnail is applied";
}

TEST_F(RecentStoreTest, ClearDuringTheLoadLeavesTheListAndFolderEmpty)
{
    {
        VeskRecentDisk disk(root());
        disk.load();
        disk.add(makeRecord(100), documentOf(10, 10), std::nullopt);
    }
    m_store->loadIfNeeded();
    // The generation changes as soon as clear() is called, which sets apart the load already under
    // way from anything started later.
    const auto before = m_store->generation();
    m_store->clear();
    EXPECT_NE(m_store->generation(), before);
    settle();
    EXPECT_TRUE(m_store->entries().empty());
    EXPECT_EQ(index()["entries"].size(), 0u);
    // Counts the folders under shots, since an empty index alone would not show that the entry's
    // files are gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "shots"), fs::directory_iterator()), 0);
}

// Adds and clears queued in quick succession: the disk sees them in queue
// order, results from before a clear never come back, and every version completes.
TEST_F(RecentStoreTest, InterleavedAddsAndClearsApplyInQueueOrder)
{
    std::vector<VeskRecentRecord> beforeClear;
    for (int i = 0; i < 3; ++i) {
        beforeClear.push_back(makeRecord(100 + i));
        m_store->insert(beforeClear.back());
        m_store->enqueueWrite(beforeClear.back(), documentOf(10 + i, 10), std::nullopt);
    }
    m_store->clear();
    auto afterClear = makeRecord(50);
    m_store->insert(afterClear);
    m_store->enqueueWrite(afterClear, documentOf(12, 12), std::nullopt);
    m_store->clear();
    auto last = makeRecord(60);
    m_store->insert(last);
    m_store->enqueueWrite(last, documentOf(14, 14), std::nullopt);
    // The calls above queue five writes and two clears; the expected version is one more than
    // these seven.
    EXPECT_EQ(m_store->queueVersion(), 8);

    bool waited = false;
    // With writes still pending the callback must not run inside the call, only once they have
    // completed.
    m_store->waitForWrites([&] { waited = true; });
    EXPECT_FALSE(waited);
    settle();
    EXPECT_TRUE(waited);
    EXPECT_EQ(m_store->completedVersion(), 8);
    EXPECT_EQ(ids(), (std::vector<QUuid> { last.id }));
    auto entries = index()["entries"];
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["id"], last.idString());
    // Only the folder of last remains: the four earlier writes were each followed by a clear.
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "shots"), fs::directory_iterator()), 1);
}

TEST_F(RecentStoreTest, OnlyTheLastOfTwoUpdatesLandsAndNeitherMovesTheEntry)
{
    auto older = makeRecord(100);
    auto newer = makeRecord(200);
    for (const auto& record : { older, newer }) {
        m_store->insert(record);
        m_store->enqueueWrite(record, documentOf(20, 20), std::nullopt);
    }
    // Both entries have to be stored before they are updated, so that the updates replace existing
    // files.
    settle();
    m_store->update(older.id, documentOf(30, 10));
    // Queued before the first update has landed, so this one supersedes it and the final width is
    // 60, not 30.
    m_store->update(older.id, documentOf(60, 40));
    EXPECT_EQ(m_store->records().back().pixelWidth, 40) << "the list changes only when a write lands";
    settle();
    EXPECT_EQ(ids(), (std::vector<QUuid> { newer.id, older.id }));
    EXPECT_EQ(m_store->records().back().pixelWidth, 60);
    // An update keeps the record's date, and with it the entry's place behind the newer one.
    EXPECT_EQ(m_store->records().back().date, 100);
    EXPECT_EQ(index()["entries"][1]["pixelWidth"], 60);
}

TEST_F(RecentStoreTest, UpdateIgnoresCopiedImagesUnknownIdsAndADisabledStore)
{
    // A record without a mode stands for a copied image, which update() leaves alone.
    auto copied = makeRecord(100, std::nullopt);
    m_store->insert(copied);
    const auto queued = m_store->queueVersion();
    m_store->update(copied.id, documentOf(30, 30));
    m_store->update(QUuid::createUuid(), documentOf(30, 30));
    auto capture = makeRecord(200);
    m_store->insert(capture);
    m_store->setEnabled(false);
    m_store->update(capture.id, documentOf(30, 30));
    // The version still equals the one taken after the first insert, so none of the three updates
    // queued a job. Inserting and disabling do not count as queued work either.
    EXPECT_EQ(m_store->queueVersion(), queued);
}

TEST_F(RecentStoreTest, AFailedWriteDropsANewEntryButKeepsAStoredOne)
{
    auto stored = makeRecord(100);
    m_store->insert(stored);
    m_store->enqueueWrite(stored, documentOf(20, 20), std::nullopt);
    // The first write must land before the folder is blocked; otherwise stored would itself be a
    // new entry with a failed write.
    settle();
    // From now on every entry folder is refused: "copied" is a file.
    fs::remove_all(root() / "copied");
    std::ofstream(root() / "copied") << "x";
    auto copied = makeRecord(300, std::nullopt);
    m_store->insert(copied);
    m_store->enqueueWrite(copied, documentOf(20, 20), std::nullopt);
    m_store->update(stored.id, documentOf(50, 50));
    settle();
    EXPECT_EQ(ids(), (std::vector<QUuid> { stored.id }));
    // The failed update leaves the record as it was: width 40, not 50.
    EXPECT_EQ(m_store->records().front().pixelWidth, 40);
}

TEST_F(RecentStoreTest, LoadDocumentWaitsForWritesAndDropsCorruptEntries)
{
    auto record = makeRecord(100);
    m_store->insert(record);
    m_store->enqueueWrite(record, documentOf(33, 22), std::nullopt);
    std::optional<VeskDocument> loaded;
    // Requested while the write is still queued; the document arrives only because loading takes
    // its turn after that write.
    m_store->loadDocument(record.id, [&](std::optional<VeskDocument> document, std::exception_ptr) { loaded = document; });
    settle();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->layers.front().image.size(), QSize(33, 22));

    // Without its manifest the entry cannot be read, so the load reports an error and the entry
    // leaves the list.
    fs::remove(root() / "shots" / record.idString() / "manifest.json");
    std::exception_ptr failure;
    m_store->loadDocument(record.id, [&](std::optional<VeskDocument>, std::exception_ptr error) { failure = error; });
    settle();
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), VeskRecentError);
    EXPECT_TRUE(m_store->entries().empty());

    // An id that is not in the list also ends in the callback, with its own error case, rather
    // than in silence.
    m_store->loadDocument(QUuid::createUuid(), [&](std::optional<VeskDocument>, std::exception_ptr error) { failure = error; });
    settle();
    try {
        std::rethrow_exception(failure);
    } catch (const VeskRecentError& error) {
        EXPECT_EQ(error.errorCase(), VeskRecentError::Case::missingEntry);
    }
}

TEST_F(RecentStoreTest, CopyingTheSameImageAgainMovesItsEntryToTheFront)
{
    m_clock.setWallNow(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
    auto image = test::markedImage(24, 16, Qt::magenta);
    auto first = addCopied(image);
    ASSERT_TRUE(first);
    // Dated ten seconds after the copy, so the capture starts in front. Its 30 x 30 size agrees
    // with the document written below and with the picture copied later.
    auto capture = makeRecord(VeskRecentRecord::dateFrom(m_clock.wallNow()) + 10, std::string("area"), 30, 30);
    m_store->insert(capture);
    m_store->enqueueWrite(capture, documentOf(30, 30), std::nullopt);
    settle();
    EXPECT_EQ(ids().front(), capture.id);

    // Sixty seconds on is later than the capture's ten, so the refreshed date moves the matched
    // entry to the front.
    m_clock.setWallNow(m_clock.wallNow() + std::chrono::seconds(60));
    m_source = "Krita";
    auto second = addCopied(image);
    EXPECT_EQ(second, first);
    EXPECT_EQ(ids(), (std::vector<QUuid> { *first, capture.id }));
    EXPECT_EQ(m_store->entries().front().sourceApp, "Krita");
    EXPECT_EQ(m_store->entries().front().mode, std::nullopt);
    EXPECT_TRUE(m_store->records().front().contentHash);

    // A capture whose flattened output is the copied picture is matched too,
    // and stays a capture without a source.
    auto captured = test::markedImage(30, 30, Qt::red);
    // Another minute makes this copy the newest event, and the matched capture moves ahead of the
    // entry refreshed before.
    m_clock.setWallNow(m_clock.wallNow() + std::chrono::seconds(60));
    EXPECT_EQ(addCopied(captured), capture.id);
    EXPECT_EQ(m_store->entries().front().mode, CaptureMode::area);
    EXPECT_FALSE(m_store->entries().front().sourceApp);
    EXPECT_EQ(m_store->entries().size(), 2u);
}

TEST_F(RecentStoreTest, DisablingWhileHashingRecordsNothing)
{
    bool finished = false;
    // Starts with an id, so the final check proves that the callback replaced it with nothing.
    std::optional<QUuid> result = QUuid::createUuid();
    m_store->addCopiedImage(test::markedImage(10, 10, Qt::gray), m_source, [&](std::optional<QUuid> id) {
        finished = true;
        result = id;
    });
    // Lets the worker finish the load, whose completion then waits for the main thread to be
    // drained.
    m_store->diskExecutor().waitUntilIdle();
    // Hold the worker so the hash stays queued behind the gate while the load
    // lands; a fast hash could otherwise finish and record before the switch.
    std::promise<void> gate;
    m_store->diskExecutor().post([opened = gate.get_future().share()] { opened.wait(); });
    MainThread::drainForTesting(); // the load lands; the hash is queued
    // The order matters: switch off while the hash is held back, then open the gate, and only then
    // settle. Settling earlier would wait forever for the blocked worker.
    m_store->setEnabled(false);
    gate.set_value();
    settle();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(result);
    EXPECT_TRUE(m_store->entries().empty());
}

TEST_F(RecentStoreTest, SetEnabledStoresOnlyChangesAndDrivesTheWatcher)
{
    m_store->setEnabled(true);
    // The store is enabled by default, so enabling it again is no change and writes no key.
    EXPECT_FALSE(m_defaults->contains(VeskRecentStore::enabledKey));
    m_store->setRunning(true);
    m_store->startWatcher();
    EXPECT_TRUE(m_store->isWatching());
    m_store->setEnabled(false);
    EXPECT_EQ(m_defaults->boolValue(VeskRecentStore::enabledKey), false);
    EXPECT_FALSE(m_store->isWatching());
    m_store->setEnabled(true);
    // Enabling resumes watching without a second startWatcher() call, since the store is still
    // running.
    EXPECT_TRUE(m_store->isWatching());

    m_defaults->setBool(VeskRecentStore::enabledKey, false);
    // A new store takes its state from the defaults when it is built.
    EXPECT_FALSE(makeStore()->enabled());
}

TEST_F(RecentStoreTest, TheWatcherFeedsCopiedImagesButNotWhatWasThereBefore)
{
    PasteboardItem before;
    before.setData("image/png", PngCodec::encode(test::markedImage(8, 8, Qt::yellow)));
    // Written before the watcher starts, so it counts as already seen and must not be recorded.
    ASSERT_TRUE(m_pasteboard.writeItem(before));
    m_store->setRunning(true);
    m_store->startWatcher();
    m_clock.advance(std::chrono::milliseconds(400));
    settle();
    EXPECT_TRUE(m_store->entries().empty());

    PasteboardItem copied;
    copied.setData("image/png", PngCodec::encode(test::markedImage(12, 9, Qt::darkGreen)));
    ASSERT_TRUE(m_pasteboard.writeItem(copied));
    // The watcher polls by the virtual clock, so the new item is noticed only when time is
    // advanced; settle() then runs the decoding and recording.
    m_clock.advance(std::chrono::milliseconds(400));
    settle();
    ASSERT_EQ(m_store->entries().size(), 1u);
    EXPECT_EQ(m_store->entries()[0].pixelWidth, 12);
    EXPECT_EQ(m_store->entries()[0].sourceApp, "Gimp");
}

}
}
