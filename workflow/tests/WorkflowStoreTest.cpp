/*
 * Exercises WorkflowStore on a real SQLite file in a temporary folder: schema setup and refusal,
 * error details, change posts, waiting for a lock and how values are bound. Most tests open the
 * store through the fixture, which supplies test clocks and a notifier that counts posts. Results
 * are read back through the store or through the sqlite3 program, which sees the file as another
 * process does.
 */
#include "WorkflowTestSupport.h"

#include "testsupport/TemporaryFolder.h"
#include "workflow/WorkflowStore.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Runs the SQL in a separate sqlite3 process and returns its trimmed standard output. Failures are
// not reported here: a missing program or a rejected statement shows up only as output that
// differs from what the caller expects.
std::string sqlite(const std::filesystem::path& db, const std::string& sql)
{
    QProcess process;
    process.start("sqlite3", { QString::fromStdString(db.string()), QString::fromStdString(sql) });
    process.waitForFinished(30'000);
    return process.readAllStandardOutput().trimmed().toStdString();
}

// Returns a copy of the WorkflowError that f throws, so its kind, code and message can be compared
// afterwards. If f throws nothing, the test is marked failed and a placeholder of kind database is
// returned; exceptions of other types pass through.
template<class F>
WorkflowError workflowErrorOf(F&& f)
{
    try {
        f();
    } catch (const WorkflowError& error) {
        return error;
    }
    ADD_FAILURE() << "no WorkflowError";
    return WorkflowError(WorkflowError::Case::database);
}

class WorkflowStoreTest : public testing::Test {
protected:
    // Every call opens the same file, so two calls give two stores on one database. The notifier
    // keeps the posts pointer, so the counter must outlive the store's use.
    std::shared_ptr<WorkflowStore> open(int* posts = nullptr)
    {
        auto store = std::make_shared<WorkflowStore>(folder / "workflow.sqlite", time.wall(), time.uptime());
        store->setChangeNotifier([posts] {
            if (posts)
                ++*posts;
        });
        return store;
    }
    TemporaryFolder folder;
    TestTime time;
};

TEST_F(WorkflowStoreTest, NewFileHasTheSchemaVersionOneAndWal)
{
    open();
    auto db = folder / "workflow.sqlite";
    EXPECT_EQ(sqlite(db, "PRAGMA user_version"), "1");
    EXPECT_EQ(sqlite(db, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(sqlite(db, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='table' ORDER BY name)"),
        "configuration,file_uses,steps");
    // SQLite names the indexes it makes for key and unique constraints sqlite_autoindex; leaving
    // those out counts just the explicitly created ones.
    EXPECT_EQ(sqlite(db, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_autoindex%'"), "0");
}

TEST_F(WorkflowStoreTest, ReopeningChangesNothingAndPostsNothing)
{
    open()->registerUse({ "a" }, "o");
    int posts = 0;
    auto again = open(&posts);
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(sqlite(folder / "workflow.sqlite", "SELECT count(*) FROM file_uses"), "1");
}

TEST_F(WorkflowStoreTest, NewerSchemaIsRefusedAndLeftAlone)
{
    auto db = folder / "workflow.sqlite";
    // Builds a file one version ahead of the store's 1, with a row that would show whether the
    // refused open altered anything.
    sqlite(db, "CREATE TABLE keep(x); INSERT INTO keep VALUES(7); PRAGMA user_version=2;");
    EXPECT_EQ(workflowErrorOf([&] { open(); }).kind(), WorkflowError::Case::schemaTooNew);
    EXPECT_EQ(sqlite(db, "SELECT x FROM keep"), "7");
    EXPECT_EQ(sqlite(db, "PRAGMA user_version"), "2");
}

TEST_F(WorkflowStoreTest, MissingFolderFailsWithDatabase)
{
    EXPECT_EQ(workflowErrorOf([&] { WorkflowStore(folder / "no/such/workflow.sqlite"); }).kind(),
        WorkflowError::Case::database);
}

TEST_F(WorkflowStoreTest, StatementErrorsCarryTheirSql)
{
    auto store = open();
    auto error = workflowErrorOf([&] { store->execute("SELEC 1"); });
    EXPECT_EQ(error.kind(), WorkflowError::Case::sqlite);
    // The message starts with the phase that failed: SQL that does not parse fails in prepare,
    // while the insert below compiles and fails in step.
    EXPECT_EQ(error.sqliteMessage(), "prepare SELEC 1");
    auto constraint = workflowErrorOf([&] { store->execute("INSERT INTO configuration(id,payload) VALUES(2,'x')"); });
    EXPECT_EQ(constraint.sqliteMessage(), "step INSERT INTO configuration(id,payload) VALUES(2,'x')");
    // This is the extended result code: 19 for a constraint plus 1 * 256 for the check kind gives
    // 275, so the primary code alone would not match.
    EXPECT_EQ(constraint.code(), 275); // SQLITE_CONSTRAINT_CHECK
}

TEST_F(WorkflowStoreTest, NullColumnsReadAsEmptyTextAndParametersAreText)
{
    auto store = open();
    auto rows = store->execute("SELECT NULL, ?1, typeof(?1)", { "12" });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string> { "", "12", "text" }));
}

TEST_F(WorkflowStoreTest, OnlyCommitsThatChangedRowsPost)
{
    int posts = 0;
    auto store = open(&posts);
    store->transaction([&] { store->execute("SELECT 1"); });
    // An update that matches no row still commits, but changes nothing and so must not post.
    store->transaction([&] { store->execute("UPDATE steps SET record='x' WHERE key='none'"); });
    EXPECT_EQ(posts, 0);
    // The insert does change a row before the body throws; the rollback must remove it, suppress
    // the post and let the original exception type through.
    EXPECT_THROW(store->transaction([&] {
        store->execute("INSERT INTO steps VALUES('k','r')");
        throw std::runtime_error("body failed");
    }),
        std::runtime_error);
    EXPECT_EQ(posts, 0);
    EXPECT_TRUE(store->execute("SELECT * FROM steps").empty());
    store->transaction([&] { store->execute("INSERT INTO steps VALUES('k','r')"); });
    EXPECT_EQ(posts, 1);
}

TEST_F(WorkflowStoreTest, SecondStoreSeesTheFirstOnesWrite)
{
    int posts = 0;
    auto first = open(&posts);
    auto second = open();
    first->transaction([&] { first->execute("INSERT INTO steps VALUES('k','r')"); });
    EXPECT_EQ(posts, 1);
    // The second store was opened before the write, so it has to read the committed row from the
    // shared file.
    EXPECT_EQ(second->execute("SELECT record FROM steps")[0][0], "r");
}

TEST_F(WorkflowStoreTest, BusyTimeoutIsFiveSecondsUnlessSet)
{
    // The wait is the store's own (SQLite's handler sleeps too long between
    // tries), so SQLite's busy_timeout setting does not show it.
    auto store = open();
    EXPECT_EQ(store->busyTimeout(), std::chrono::milliseconds(5000));
    store->setBusyTimeout(std::chrono::milliseconds(150));
    EXPECT_EQ(store->busyTimeout(), std::chrono::milliseconds(150));
}

TEST_F(WorkflowStoreTest, WriterInAnotherProcessHoldsUsOffForTheBusyTimeout)
{
    // The default five seconds is checked above; a short timeout shows the same
    // wait-then-fail without the test sitting through it.
    constexpr std::chrono::milliseconds timeout { 150 };
    auto store = open();
    store->setBusyTimeout(timeout);
    QProcess holder;
    holder.start("sqlite3", { QString::fromStdString((folder / "workflow.sqlite").string()) });
    ASSERT_TRUE(holder.waitForStarted());
    // BEGIN IMMEDIATE takes the write lock at once. The SELECT runs after it, so seeing its output
    // means the lock is already held.
    holder.write("BEGIN IMMEDIATE;\nINSERT INTO steps VALUES('held','x');\nSELECT 'holding';\n");
    while (!holder.readAllStandardOutput().contains("holding"))
        ASSERT_TRUE(holder.waitForReadyRead(30'000));
    auto started = std::chrono::steady_clock::now();
    auto error = workflowErrorOf([&] { store->registerUse({ "p" }, "o"); });
    auto waited = std::chrono::steady_clock::now() - started;
    // The low byte is the primary code; an extended busy code such as 261 (5 + 256) also reduces
    // to 5.
    EXPECT_EQ(error.code() & 0xff, 5); // SQLITE_BUSY
    EXPECT_EQ(error.sqliteMessage(), "step BEGIN IMMEDIATE");
    // It waited out the timeout rather than failing at once, and the timeout was
    // the one set, not the default (the figures themselves are not the test).
    EXPECT_GE(waited, timeout);
    EXPECT_LT(waited, std::chrono::milliseconds(WorkflowStore::busyTimeoutMilliseconds));
    holder.write("ROLLBACK;\n.quit\n");
    ASSERT_TRUE(holder.waitForFinished(30'000));
    // The same call now succeeds, showing that the timed-out attempt left the store usable.
    store->registerUse({ "p" }, "o");
    EXPECT_EQ(store->execute("SELECT count(*) FROM steps WHERE key='held'")[0][0], "0");
}

TEST_F(WorkflowStoreTest, HeartbeatsAreBoundAsRealsThatReadBackExactly)
{
    // The text must be the short form, not the long expansion of the nearest double, yet still
    // parse back to the same value, as the next line checks with a timestamp-sized number.
    EXPECT_EQ(WorkflowStore::decimal(0.1), "0.1");
    EXPECT_EQ(std::stod(WorkflowStore::decimal(1765700000.123456)), 1765700000.123456);
    auto store = open();
    store->registerUse({ "p" }, "o");
    EXPECT_EQ(store->execute("SELECT typeof(heartbeat) FROM file_uses")[0][0], "real");
}

}
