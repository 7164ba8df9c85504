/*
 * Drives an upload session through its whole life: naming the rows, running them, reporting
 * progress, retrying, cancelling, locking and deleting the bin. A session is built from a list of
 * sources and does its sending inside run(), which blocks until the rows are settled and returns
 * the final snapshot; tests that look at it midway therefore call run() on a second thread. The
 * first tests replace the transfer with a function of their own, which makes order and failures
 * exact. The fixture at the end uses the client's transfer against a local server.
 */
#include "KivoActions/Upload/CurlTransport.h"
#include "KivoActions/Upload/FilebinSession.h"

#include "LoopbackPeers.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kivo {
namespace {

using namespace std::chrono_literals;
using State = FilebinFile::State;

// Polls every 20 ms and gives up after 20 s, so a session that never reaches the wanted state
// fails the test instead of hanging it. The condition is tried at least once.
bool sessionWaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

QUrl sessionTestUrl(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

FilebinFile sessionRow(State state, std::int64_t size, std::int64_t sent)
{
    FilebinFile file;
    file.state = state;
    file.size = size;
    file.sent = sent;
    return file;
}

TEST(FilebinSnapshot, CountsDoneBytesOverAllSizesAndReadsOnlyExactStateTexts)
{
    struct Case {
        std::vector<FilebinFile> files;
        bool active;
        int completed;
        double fraction;
    };
    // Failed and cancelled rows count with the bytes they got through: 100 of 100 plus 30 of 300
    // is 130 / 400 = 0.325. When the sizes add up to zero, bytes cannot decide: two queued empty
    // rows give 0, while one finished empty row or no rows at all give 1.
    const Case cases[] = {
        { {}, false, 0, 1.0 },
        { { sessionRow(State::queued, 0, 0), sessionRow(State::queued, 0, 0) }, true, 0, 0.0 },
        { { sessionRow(State::done, 0, 0) }, false, 1, 1.0 },
        { { sessionRow(State::done, 100, 100), sessionRow(State::failed, 300, 30) }, false, 1, 0.325 },
        { { sessionRow(State::uploading, 200, 50), sessionRow(State::cancelled, 200, 10) }, true, 0, 0.15 },
    };
    for (const Case& c : cases) {
        FilebinSnapshot snapshot;
        snapshot.files = c.files;
        EXPECT_EQ(snapshot.isActive(), c.active);
        EXPECT_EQ(snapshot.completedCount(), c.completed);
        EXPECT_DOUBLE_EQ(snapshot.fractionCompleted(), c.fraction);
    }
    // A single row of size zero gives 0 even when done, unlike the snapshot holding it, which
    // gives 1. Sent bytes beyond the size are capped: 20 of 10 is 1, not 2.
    EXPECT_EQ(sessionRow(State::done, 0, 0).fractionCompleted(), 0.0);
    EXPECT_EQ(sessionRow(State::uploading, 10, 20).fractionCompleted(), 1.0);
    EXPECT_EQ(filebinStateFromText("Queued"), std::nullopt);
    EXPECT_EQ(filebinStateFromText("cancelled"), State::cancelled);
    EXPECT_EQ(filebinStateText(State::uploading), "uploading");
}

TEST(FilebinSession, NamesAreUniqueWithinTheBinAndComposedAndNothingIsSentBeforeRun)
{
    struct Case {
        std::vector<const char*> sources;
        std::vector<std::string> names;
    };
    // The number goes before the first dot, so a double ending such as .tar.gz stays intact. Names
    // differing only in case are distinct and get no number. The last case turns e plus a
    // combining accent into the single character é.
    const Case cases[] = {
        { { "/a/photo.png", "/b/photo.png", "/c/photo.png" }, { "photo.png", "photo 2.png", "photo 3.png" } },
        { { "/a/archive.tar.gz", "/b/archive.tar.gz" }, { "archive.tar.gz", "archive 2.tar.gz" } },
        { { "/a/Photo.png", "/b/photo.png" }, { "Photo.png", "photo.png" } },
        { { "/a/Cafe\xCC\x81.txt" }, { "Caf\xC3\xA9.txt" } },
    };
    for (const Case& c : cases) {
        std::vector<QUrl> sources;
        for (const char* source : c.sources)
            sources.push_back(QUrl::fromLocalFile(QString::fromUtf8(source)));
        std::atomic<int> transfers = 0;
        // This transfer would count itself and throw, so a count of zero at the end shows that
        // building, reading and cancelling the session started no upload.
        FilebinSession session(sources, FilebinClient(), {}, {},
            [&](auto&&...) -> FilebinReceipt { ++transfers; throw FilebinError::http(500); });
        FilebinSnapshot snapshot = session.snapshot();
        std::vector<std::string> names;
        for (const FilebinFile& file : snapshot.files)
            names.push_back(file.name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(snapshot.binID.size(), 20u);
        EXPECT_EQ(snapshot.link, "https://filebin.net/" + snapshot.binID);
        // The starting snapshot counts as one unread update. Once taken, there is nothing more
        // until something changes.
        EXPECT_EQ(session.takeUpdate(), snapshot);
        EXPECT_EQ(session.takeUpdate(), std::nullopt);
        // A queued row is cancelled on the spot, without run() having to be called.
        session.cancel(snapshot.files.front().id);
        EXPECT_EQ(session.snapshot().files.front().state, State::cancelled);
        EXPECT_EQ(transfers, 0);
    }
    // With no rows, run() returns at once and the session counts as complete rather than as 0
    // percent.
    FilebinSession empty({}, FilebinClient(), {}, {});
    FilebinSnapshot ran = empty.run();
    EXPECT_FALSE(ran.isActive());
    EXPECT_EQ(ran.fractionCompleted(), 1.0);
}

// A transfer of the host's that holds every upload until the test lets it go.
struct SessionGate {
    // Guards every field below, since the upload threads and the test thread both use them.
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int mostAtOnce = 0;
    int released = 0;
    std::vector<std::string> order;

    // The returned function keeps a pointer to this gate, so the gate must outlive the session
    // using it; declaring it before the session ensures that.
    FilebinSession::Transfer transfer()
    {
        return [this](const QUrl&, const std::string& bin, const std::string& name, const QUuid&, const std::string&, const ByteProgress&,
                   const CancellationToken&) {
            std::unique_lock lock(mutex);
            order.push_back(name);
            mostAtOnce = std::max(mostAtOnce, ++running);
            changed.notify_all();
            // The count works like a semaphore: each release() lets exactly one held upload out,
            // even if it comes before that upload starts waiting. The wait gives up the mutex, so
            // other uploads can enter meanwhile. The cancellation token is not looked at here.
            changed.wait(lock, [&] { return released > 0; });
            --released;
            --running;
            return FilebinReceipt(bin, std::nullopt, name, 1);
        };
    }
    // Counts uploads that have ever started, not those still running, because names are never
    // taken out of the list.
    bool waitForStarted(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return order.size() >= count; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        ++released;
        changed.notify_all();
    }
};

TEST(FilebinSession, RunsAtMostThreeUploadsAtOnceInListOrder)
{
    test::TemporaryFolder folder;
    std::vector<QUrl> sources;
    for (const char* name : { "1.txt", "2.txt", "3.txt", "4.txt", "5.txt" })
        sources.push_back(sessionTestUrl(folder.write(name, "x")));
    SessionGate gate;
    FilebinSession session(sources, FilebinClient(), {}, {}, gate.transfer());
    // Written by the runner thread and read only after join(), so it needs no lock.
    std::optional<FilebinSnapshot> finished;
    std::thread runner([&] { finished = session.run(); });
    ASSERT_TRUE(gate.waitForStarted(3));
    // Three uploads are held in the gate, so the fourth row must still be waiting for a free
    // place.
    EXPECT_EQ(session.snapshot().files[3].state, State::queued);
    gate.release();
    ASSERT_TRUE(gate.waitForStarted(4));
    gate.release();
    ASSERT_TRUE(gate.waitForStarted(5));
    // Three are still held at this point. Five uploads need five releases in all; with one fewer,
    // run() would never return and join() would block.
    gate.release();
    gate.release();
    gate.release();
    runner.join();
    EXPECT_EQ(gate.mostAtOnce, 3);
    // The first three start together, on threads of their own; then one by one in order.
    ASSERT_EQ(gate.order.size(), 5u);
    // Which of the first three threads reaches the gate first is up to the scheduler, so only
    // their set is compared. From the fourth on, the exact position counts.
    std::sort(gate.order.begin(), gate.order.begin() + 3);
    EXPECT_EQ(gate.order, (std::vector<std::string> { "1.txt", "2.txt", "3.txt", "4.txt", "5.txt" }));
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->completedCount(), 5);
    for (const FilebinFile& file : finished->files) {
        EXPECT_EQ(file.sent, 1);
        EXPECT_EQ(file.link, FilebinClient::fileURL(finished->binID, file.name));
    }
}

TEST(FilebinSession, ProgressIsKeptWithinTheSizeAndItsLastReportIsPublished)
{
    test::TemporaryFolder folder;
    const QUrl source = sessionTestUrl(folder.write("ten.bin", "0123456789"));
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::int64_t> next;
    bool finish = false;
    FilebinSession session({ source }, FilebinClient(), {}, {},
        [&](const QUrl&, const std::string& bin, const std::string& name, const QUuid&, const std::string&, const ByteProgress& progress,
            const CancellationToken&) {
            std::unique_lock lock(mutex);
            while (!finish) {
                changed.wait(lock, [&] { return next.has_value() || finish; });
                if (next) {
                    // The value is taken out before it is reported, but the mutex stays held
                    // during the call. The waiting report() can therefore go on only after
                    // progress has returned.
                    progress(*std::exchange(next, std::nullopt));
                    changed.notify_all();
                }
            }
            return FilebinReceipt(bin, std::nullopt, name, 10);
        });
    std::thread runner([&] { session.run(); });
    // Hands one value to the transfer and waits until it is consumed, so reports cannot overtake
    // or overwrite each other.
    auto report = [&](std::int64_t sent) {
        std::unique_lock lock(mutex);
        next = sent;
        changed.notify_all();
        changed.wait(lock, [&] { return !next.has_value(); });
    };
    // Reads updates until one shows the wanted count. Updates may merge or come late, so others
    // are passed over, and waitForUpdate returning nothing within 50 ms just means another try.
    auto published = [&](std::int64_t sent) {
        return sessionWaitUntil([&] {
            std::optional<FilebinSnapshot> update = session.waitForUpdate(50ms);
            return update && update->files.front().state == State::uploading && update->files.front().sent == sent;
        });
    };
    report(4);
    EXPECT_TRUE(published(4));
    // The file has ten bytes, so 110 is shown as 10 and the later -5 as 0. The count may also go
    // down again, from 10 to 0, as it is limited to the range but not forced to rise.
    report(110);
    EXPECT_TRUE(published(10));
    EXPECT_GT(session.snapshot().files.front().bytesPerSecond, 0.0);
    report(-5);
    EXPECT_TRUE(published(0));
    {
        // Set under the mutex so the transfer cannot check the flag, miss the change and then
        // sleep through the notification.
        std::lock_guard lock(mutex);
        finish = true;
        changed.notify_all();
    }
    runner.join();
    // The last report left the row at 0; finishing sets it to the full ten bytes regardless.
    EXPECT_EQ(session.snapshot().files.front().sent, 10);
}

TEST(FilebinSession, RetriesOnlyFailuresThatMayPassAndThenReportsTheLastOne)
{
    struct Case {
        std::function<void()> fail;
        std::size_t delays;
        int attempts;
        State state;
        std::optional<std::string> error;
    };
    // Each delay allows one more attempt, so two delays give three attempts for 503 or a timeout,
    // and one delay gives two for 429. A 507 is final after one attempt despite the delays left. A
    // cancelled transport is no failure: the row ends as cancelled, without an error text.
    const Case cases[] = {
        { [] { throw FilebinError::http(503); }, 2, 3, State::failed, FilebinError::http(503).errorDescription() },
        { [] { throw FilebinError::http(507); }, 2, 1, State::failed, FilebinError::http(507).errorDescription() },
        { [] { throw FilebinError::http(429); }, 1, 2, State::failed, FilebinError::http(429).errorDescription() },
        { [] { throw TransportError(TransportError::Code::timedOut, "The request timed out."); }, 2, 3, State::failed, "The request timed out." },
        { [] { throw TransportError(TransportError::Code::cancelled, "cancelled"); }, 2, 1, State::cancelled, std::nullopt },
        { [] { throw FilebinError::http(500); }, 0, 1, State::failed, FilebinError::http(500).errorDescription() },
    };
    test::TemporaryFolder folder;
    const QUrl source = sessionTestUrl(folder.write("a.bin", "abc"));
    for (const Case& c : cases) {
        std::atomic<int> attempts = 0;
        FilebinSession session({ source }, FilebinClient(), std::vector<std::chrono::milliseconds>(c.delays, 1ms), {},
            [&](auto&&...) -> FilebinReceipt { ++attempts; c.fail(); return {}; });
        FilebinSnapshot done = session.run();
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(done.files.front().state, c.state);
        EXPECT_EQ(done.files.front().error, c.error);
        // The size comes from the file itself, so it is known even though no attempt succeeded.
        EXPECT_EQ(done.files.front().size, 3);
    }
}

class FilebinSessionAgainstStandIn : public testing::Test {
protected:
    // One server is started for the whole suite, so its upload count carries over from test to
    // test.
    static void SetUpTestSuite() { server = new test::FilebinServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(server->isListening(), "python3-flask for the Filebin stand-in");
        // Clears what an earlier test set, such as a delay, because the shared server would keep
        // it.
        server->setMode(nlohmann::json::object());
    }
    FilebinClient client() const { return server->client(); }
    static inline test::FilebinServer* server = nullptr;
    test::TemporaryFolder folder;
};

TEST_F(FilebinSessionAgainstStandIn, UploadsPreparedCopiesThenLocksAndDeletesTheBin)
{
    std::vector<QUrl> sources { sessionTestUrl(folder.write("in/photo.jpg", std::string(70000, 'p'))), sessionTestUrl(folder.write("in/notes.txt", "notes")) };
    std::vector<std::filesystem::path> preparedFolders;
    std::mutex preparedMutex;
    // Puts each copy in a new folder of its own, as the session removes that folder together with
    // the copy. It is called from the upload threads, so the shared list is filled under a mutex.
    auto prepare = [&](const QUrl& source, const CancellationToken&) {
        std::filesystem::path own = folder / ("prepared-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
        std::filesystem::create_directories(own);
        std::filesystem::path copy = own / QFileInfo(source.toLocalFile()).fileName().toStdString();
        std::filesystem::copy_file(source.toLocalFile().toStdString(), copy);
        std::lock_guard lock(preparedMutex);
        preparedFolders.push_back(own);
        return sessionTestUrl(copy);
    };
    // Taken as a baseline because other tests may already have uploaded to the same server.
    const std::size_t before = server->uploadCount();
    FilebinSession session(sources, client(), {}, prepare);
    EXPECT_THROW(session.remove(), FilebinError) << "nothing may change the bin while files are queued";
    FilebinSnapshot done = session.run();
    EXPECT_EQ(server->uploadCount(), before + 2);
    EXPECT_EQ(done.completedCount(), 2);
    EXPECT_EQ(done.files[0].size, 70000);
    EXPECT_EQ(done.files[0].sent, 70000);
    EXPECT_EQ(done.files[0].link, FilebinClient::fileURL(done.binID, "photo.jpg", server->base()));
    ASSERT_TRUE(done.expiresAt.has_value());
    // The folders must be gone once run() returns, while the user's own source file has to remain.
    for (const auto& prepared : preparedFolders)
        EXPECT_FALSE(std::filesystem::exists(prepared)) << prepared;
    EXPECT_TRUE(std::filesystem::exists(folder / "in/photo.jpg"));

    session.lock();
    EXPECT_TRUE(session.snapshot().locked);
    // A second lock is not quietly accepted because the first one worked; it ends in the 405
    // error, which callers must expect.
    try {
        session.lock();
        FAIL() << "a locked bin cannot be locked again";
    } catch (const FilebinError& error) {
        EXPECT_EQ(error, FilebinError::http(405));
    }
    session.remove();
    EXPECT_TRUE(session.snapshot().deleted);
    EXPECT_THROW(session.lock(), FilebinError);
    // Retrying a finished row changes nothing, so a done file is not queued again, here for a bin
    // that no longer exists.
    session.retry(done.files[0].id);
    EXPECT_EQ(session.snapshot().files[0].state, State::done);
}

TEST_F(FilebinSessionAgainstStandIn, CancelledMidWayTheRowsEndCancelledAndARetrySendsThemAgain)
{
    // The delay keeps the uploads open long enough to be cancelled midway. With four files and
    // three places, the last one is still queued then, so both states are covered.
    server->setMode({ { "delay", 30 } });
    std::vector<QUrl> sources;
    for (const char* name : { "a.txt", "b.txt", "c.txt", "d.txt" })
        sources.push_back(sessionTestUrl(folder.write(name, std::string(5000, name[0]))));
    FilebinSession session(sources, client(), { 1ms }, {});
    std::optional<FilebinSnapshot> finished;
    std::thread runner([&] { finished = session.run(); });
    ASSERT_TRUE(sessionWaitUntil([&] { return server->uploadCount() > 0; }));
    FilebinSnapshot during = session.snapshot();
    EXPECT_EQ(during.files[0].state, State::uploading);
    EXPECT_EQ(during.files[3].state, State::queued);
    // The first row is cancelled alone and then again with the rest, which must do no harm.
    session.cancel(during.files[0].id);
    session.cancelAll();
    runner.join();
    ASSERT_TRUE(finished.has_value());
    // A retry delay is configured, yet cancelled rows are not tried again, and they carry neither
    // a link nor an error.
    for (const FilebinFile& file : finished->files) {
        EXPECT_EQ(file.state, State::cancelled);
        EXPECT_FALSE(file.link.has_value());
        EXPECT_FALSE(file.error.has_value());
    }

    server->setMode(nlohmann::json::object());
    // This only puts the row back in the queue; the second run() sends it. Rows that were not
    // retried stay cancelled through that run.
    session.retry(finished->files[3].id);
    FilebinSnapshot again = session.run();
    EXPECT_EQ(again.files[3].state, State::done);
    EXPECT_EQ(again.files[0].state, State::cancelled);
    // After closing, a retry is ignored without an exception, so the row keeps its state.
    session.close();
    session.retry(finished->files[0].id);
    EXPECT_EQ(session.snapshot().files[0].state, State::cancelled) << "a closed session accepts no retry";
}

}
}
