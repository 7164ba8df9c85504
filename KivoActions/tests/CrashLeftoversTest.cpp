// What a job killed with SIGKILL leaves behind, and what the next start makes
// of it: a batch rename's items back under visible names, a partial copy and
// an extraction's work folder removed, and nothing a live job holds touched.

#include "KivoActions/Transfer/DestinationTransfer.h"
#include "KivoActions/Rename/RenameExecutor.h"
#include "KivoActions/tests/FileActionDisk.h"
#include "KivoEngines/Archive/ArchiveExtraction.h"
#include "Platform/StageFolder.h"
#include "Platform/StagingJournal.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace kivo {
namespace {

namespace fs = std::filesystem;

// Names in a folder, hidden ones included.
std::set<std::string> leftoverNames(const fs::path& folder)
{
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.insert(entry.path().filename().string());
    return found;
}

// Whether an entry of the folder is named "<prefix>..." and holds `inside`.
bool leftoverStageHolds(const fs::path& folder, const std::string& prefix, const std::string& inside)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().filename().string().starts_with(prefix) && fs::exists(entry.path() / inside, error))
            return true;
    return false;
}

// Whether a process other than ours runs with `text` in its command line.
bool leftoverProcessWith(const std::string& text)
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string line((std::istreambuf_iterator<char>(in)), {});
        if (line.find(text) != std::string::npos && entry.path().filename() != std::to_string(::getpid()))
            return true;
    }
    return false;
}

class CrashLeftovers : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment.set("XDG_STATE_HOME", state.path().string());
        environment.set("TMPDIR", state.path().string());
        journal = StagingJournal::defaultFolder();
        ASSERT_FALSE(journal.empty());
    }

    // Runs `work` in a child process and kills it (SIGKILL) once `due` holds,
    // or lets `work` kill itself; true when the child died of SIGKILL.
    static bool runKilled(const std::function<void()>& work, const std::function<bool()>& due)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(60);
            work();
            ::_exit(0);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(child, &status, WNOHANG) == child)
                return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            if (due()) {
                ::kill(child, SIGKILL);
                break;
            }
        }
        ::waitpid(child, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    test::TemporaryFolder state;
    test::TemporaryFolder folder;
    test::TemporaryFolder sources;
    test::ScopedEnvironment environment;
    fs::path journal;
};

TEST_F(CrashLeftovers, ABatchRenameKilledMidWayGetsItsItemsBackUnderVisibleNames)
{
    std::vector<RenameRow> rows;
    sources.write("elsewhere/inside.txt", "untouched");
    for (int i = 0; i < 12; ++i) {
        // One item is a link: it goes back as a link, never followed.
        if (i == 8)
            fs::create_directory_symlink(sources / "elsewhere", folder / "r-8.txt");
        else
            fileActionWrite(folder / ("r-" + std::to_string(i) + ".txt"), "item " + std::to_string(i));
        rows.push_back({ fileActionUrl(folder / ("r-" + std::to_string(i) + ".txt")), "n-" + std::to_string(i) + ".txt", std::nullopt, false });
    }
    // Killed after the sixth item took its new name: six are still hidden.
    ASSERT_TRUE(runKilled(
        [&] {
            int renamed = 0;
            RenameExecutor::Callbacks callbacks;
            callbacks.onRenamed = [&renamed](const LocalURLRemapping&) {
                if (++renamed == 6)
                    ::raise(SIGKILL);
            };
            RenameExecutor::execute(rows, callbacks);
        },
        [] { return false; }));
    int hidden = 0;
    for (const auto& name : leftoverNames(folder.path()))
        hidden += name.starts_with(".kivo-rename-");
    ASSERT_EQ(hidden, 6);
    // Meanwhile the user made a new r-6.txt: that item goes beside it.
    fileActionWrite(folder / "r-6.txt", "new");

    const auto restored = StagingJournal::recoverAbandoned(journal);
    EXPECT_EQ(restored.size(), 6u);
    std::set<std::string> expected { "r-6.txt", "r-6 2.txt" };
    for (int i = 0; i < 6; ++i)
        expected.insert("n-" + std::to_string(i) + ".txt");
    for (int i = 7; i < 12; ++i)
        expected.insert("r-" + std::to_string(i) + ".txt");
    EXPECT_EQ(leftoverNames(folder.path()), expected);
    EXPECT_EQ(fileActionRead(folder / "r-6 2.txt"), "item 6");
    EXPECT_EQ(fileActionRead(folder / "r-6.txt"), "new");
    EXPECT_EQ(fileActionRead(folder / "n-5.txt"), "item 5");
    EXPECT_EQ(fileActionRead(folder / "r-11.txt"), "item 11");
    EXPECT_EQ(fs::read_symlink(folder / "r-8.txt"), sources / "elsewhere");
    EXPECT_EQ(leftoverNames(sources / "elsewhere"), (std::set<std::string> { "inside.txt" }));
    EXPECT_TRUE(fs::is_empty(journal)) << "the record of the killed job stayed";
}

TEST_F(CrashLeftovers, APartialCopyAndAnExtractionWorkFolderAreRemovedAtTheNextStart)
{
    // A live job's stage, and a link named as a stage, are never touched.
    const fs::path target = folder / "target";
    const fs::path unpacked = folder / "unpacked";
    fs::create_directory(target);
    fs::create_directory(unpacked);
    StageFolder live(target, ".kivo-transfer-");
    fileActionWrite(live.path() / "item", "in progress");
    folder.write("kept/precious.txt", "precious");
    const fs::path link = unpacked / ".kivo-extraction-00000000-0000-4000-8000-000000000000";
    fs::create_directory_symlink(folder / "kept", link);

    // Enough small files that the copy is surely under way when it is killed.
    for (int i = 0; i < 3000; ++i)
        sources.write("album/photo-" + std::to_string(i) + ".jpg", std::string(2048, char('a' + i % 26)));
    ASSERT_TRUE(runKilled([&] { stageAndPlaceItem(fileActionUrl(sources / "album"), fileActionUrl(target)); },
        [&] { return leftoverStageHolds(target, ".kivo-transfer-", "item/photo-10.jpg"); }));
    ASSERT_EQ(leftoverNames(target).size(), 2u) << "no partial copy to clear";

    // 128 MB of zeros: a small archive the archiver is still unpacking when killed.
    const fs::path archive = sources / "zeros.tar.gz";
    ASSERT_EQ(std::system(("head -c 134217728 /dev/zero > '" + (sources / "zeros").string() + "' && tar -czf '" + archive.string()
                              + "' -C '" + sources.path().string() + "' zeros && rm '" + (sources / "zeros").string() + "'")
                              .c_str()),
        0);
    ASSERT_TRUE(runKilled([&] { ArchiveExtraction().extractArchive(fileActionUrl(archive), fileActionUrl(unpacked)); },
        [&] { return leftoverStageHolds(unpacked, ".kivo-extraction-", "contents/zeros"); }));
    // The archiver, orphaned, may still write into the work folder for a moment.
    for (int i = 0; i < 500 && leftoverProcessWith(archive.string()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(leftoverNames(unpacked).size(), 2u) << "no work folder to clear";

    EXPECT_TRUE(StagingJournal::recoverAbandoned(journal).empty());
    EXPECT_EQ(leftoverNames(target), (std::set<std::string> { live.path().filename().string() }));
    EXPECT_EQ(fileActionRead(live.path() / "item"), "in progress");
    EXPECT_EQ(leftoverNames(unpacked), (std::set<std::string> { link.filename().string() }));
    EXPECT_EQ(fileActionRead(folder / "kept/precious.txt"), "precious");
    // Only the live job's record is left.
    EXPECT_EQ(leftoverNames(journal).size(), 1u);
}

}
}
