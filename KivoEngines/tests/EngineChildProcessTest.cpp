// The engines' child processes: how they are started (argument list, working
// folder, environment) and how a run ends (failure text, time limit, cancel),
// with real programs as the children.

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/Archive/ArchiveToolProcess.h"
#include "KivoEngines/EngineChildProcess.h"
#include "KivoEngines/EngineToolProcess.h"
#include "Platform/CancelledError.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace kivo {
namespace {

// A shell line run as the child program (the test's own peer, not how the engines start tools).
EngineToolRun engineChildShellRun(const test::TemporaryFolder& folder, const std::string& line, std::chrono::milliseconds limit = std::chrono::minutes(2))
{
    return { "/bin/sh", { "-c", line }, folder.path(), limit };
}

// The process whose id the child wrote to `file` no longer exists (it was stopped and reaped).
::testing::AssertionResult engineChildIsGone(const std::filesystem::path& file)
{
    FILE* in = std::fopen(file.c_str(), "r");
    if (!in)
        return ::testing::AssertionFailure() << "the child wrote no process id";
    long pid = 0;
    const int read = std::fscanf(in, "%ld", &pid);
    std::fclose(in);
    if (read != 1 || pid <= 0)
        return ::testing::AssertionFailure() << "no process id in " << file;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
        return ::testing::AssertionFailure() << "process " << pid << " still exists";
    return ::testing::AssertionSuccess();
}

TEST(EngineChildProcessTest, AToolRunsInItsFolderWithItsArgumentsAndGivesItsErrorTail)
{
    test::TemporaryFolder folder;
    // Arguments reach the program as they are: no shell reads the quote or the semicolon.
    EXPECT_NO_THROW(runEngineTool({ "/usr/bin/touch", { "a \"b\"; c" }, folder.path() }));
    EXPECT_TRUE(std::filesystem::exists(folder / "a \"b\"; c"));
    // A bare program name is found on the search path.
    EXPECT_NO_THROW(runEngineTool({ "touch", { "found" }, folder.path() }));
    EXPECT_TRUE(std::filesystem::exists(folder / "found"));

    EXPECT_NO_THROW(runEngineTool(engineChildShellRun(folder, "pwd > where.txt")));
    EXPECT_EQ(folder.read("where.txt"), folder.path().string() + "\n");

    // A failure keeps the last 4 KiB of what the program said on standard error.
    try {
        runEngineTool(engineChildShellRun(folder, "head -c 10000 /dev/zero | tr '\\0' x >&2; echo ' the end' >&2; echo out; exit 3"));
        ADD_FAILURE() << "a failing program was taken for a success";
    } catch (const EngineToolError& error) {
        EXPECT_EQ(error.errorCase(), EngineToolError::Case::failed);
        const std::string message = error.what();
        EXPECT_NE(message.find("\"sh\" failed: xxx"), std::string::npos) << message;
        EXPECT_TRUE(message.ends_with("xxx the end\n")) << message;
        EXPECT_LE(message.size(), 4096u + 64u);
        EXPECT_EQ(message.find("out"), std::string::npos) << "standard output is not error text";
    }
}

// The process's state letter in the kernel's table ('Z': ended, not yet
// reaped), or 0 when the number is free.
char engineChildState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return 0;
    const std::size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() ? line[nameEnd + 2] : 0;
}

// Whether the process runs: not gone, and not only waiting to be reaped by
// whoever inherited it.
bool engineChildRuns(pid_t pid)
{
    const char state = engineChildState(pid);
    return state != 0 && state != 'Z';
}

pid_t engineChildWrittenPid(const std::filesystem::path& file)
{
    std::ifstream in(file);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// A cancel stops what the tool started too, as LibreOffice's launcher starts
// the office: the job's work folder goes at once, and nothing may write on.
TEST(EngineChildProcessTest, ACancelStopsWhatTheToolStarted)
{
    test::TemporaryFolder folder;
    CancellationToken token;
    std::thread canceller([&] {
        for (int tries = 0; tries < 6000 && !std::filesystem::exists(folder / "started.pid"); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        token.cancel();
    });
    {
        CurrentTask::Binding binding(token);
        EXPECT_THROW(runEngineTool(engineChildShellRun(folder, "sleep 600 & echo $! > started.pid.new; mv started.pid.new started.pid; wait")),
            CancelledError);
    }
    canceller.join();
    std::ifstream file(folder / "started.pid");
    pid_t started = 0;
    ASSERT_TRUE(file >> started);
    EXPECT_FALSE(engineChildRuns(started)) << "the tool's own child " << started << " runs on";
    if (engineChildRuns(started))
        ::kill(started, SIGKILL);
}

// A tool that ends by itself and leaves a program it started running: the
// run stops that program too. The tool stays unreaped until its group has
// been stopped, so the group's number (the tool's own) is still the tool's
// when the stop is sent, never a stranger's that the system handed it to.
TEST(EngineChildProcessTest, AToolThatEndsByItselfHasItsGroupStoppedBeforeItsNumberIsFreed)
{
    test::TemporaryFolder folder;
    const std::string leaves = "sleep 600 & echo $! > left.pid.new; mv left.pid.new left.pid; echo $$ > tool.pid; exit 0";
    EXPECT_NO_THROW(runEngineTool(engineChildShellRun(folder, leaves)));
    const pid_t left = engineChildWrittenPid(folder / "left.pid");
    ASSERT_GT(left, 0);
    EXPECT_FALSE(engineChildRuns(left)) << "the program the tool left, " << left << ", runs on";
    if (engineChildRuns(left))
        ::kill(left, SIGKILL);

    EngineChildProcess tool({ "/bin/sh", { "-c", leaves }, folder.path(), {}, -1, -1 });
    ASSERT_TRUE(tool.waitUntil(std::chrono::steady_clock::now() + std::chrono::minutes(1)));
    EXPECT_TRUE(tool.end().succeeded());
    const pid_t toolPid = engineChildWrittenPid(folder / "tool.pid");
    const pid_t stillLeft = engineChildWrittenPid(folder / "left.pid");
    ASSERT_GT(toolPid, 0);
    EXPECT_EQ(engineChildState(toolPid), 'Z') << "the ended tool was let go of before its group was stopped";
    EXPECT_TRUE(engineChildRuns(stillLeft));
    tool.kill();
    EXPECT_FALSE(engineChildRuns(stillLeft)) << "the program the tool left, " << stillLeft << ", runs on";
    EXPECT_NE(engineChildState(toolPid), 'Z') << "the tool was never reaped";
    if (engineChildRuns(stillLeft))
        ::kill(stillLeft, SIGKILL);
}

TEST(EngineChildProcessTest, AMissingProgramIsNotStarted)
{
    test::TemporaryFolder folder;
    try {
        runEngineTool({ folder / "no-such-program", {}, folder.path() });
        ADD_FAILURE() << "a missing program ran";
    } catch (const EngineToolError& error) {
        EXPECT_EQ(error.errorCase(), EngineToolError::Case::notStarted);
        EXPECT_STREQ(error.what(), "The program \"no-such-program\" could not be started.");
    }
    EXPECT_THROW(ArchiveToolProcess((folder / "no-such-archiver").string(), {}, -1, -1), std::system_error);
}

TEST(EngineChildProcessTest, ATimeLimitOrACancelStopsTheToolAndReapsIt)
{
    test::TemporaryFolder folder;
    try {
        runEngineTool(engineChildShellRun(folder, "echo $$ > late.pid; exec sleep 600", std::chrono::milliseconds(300)));
        ADD_FAILURE() << "a program past its time limit was waited for";
    } catch (const EngineToolError& error) {
        EXPECT_EQ(error.errorCase(), EngineToolError::Case::timedOut);
    }
    EXPECT_TRUE(engineChildIsGone(folder / "late.pid"));

    CancellationToken token;
    CurrentTask::Binding binding(token);
    token.cancel();
    EXPECT_THROW(runEngineTool(engineChildShellRun(folder, "echo $$ > cancelled.pid; exec sleep 600")), CancelledError);
    EXPECT_TRUE(engineChildIsGone(folder / "cancelled.pid"));
}

TEST(EngineChildProcessTest, TheArchiverSeesUntranslatedTextsAndNoInputOverOurEnvironment)
{
    test::TemporaryFolder folder;
    test::ScopedEnvironment environment;
    environment.set("LC_ALL", "de_DE.UTF-8");
    environment.set("COPYFILE_DISABLE", "0");
    environment.set("KIVO_CHILD_KEPT", "yes");
    const int out = ::open((folder / "env.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    {
        ArchiveToolProcess tool("/usr/bin/env", {}, out, out);
        EXPECT_TRUE(tool.wait().succeeded());
    }
    ::close(out);
    const std::string seen = folder.read("env.txt");
    EXPECT_NE(seen.find("\nLC_ALL=C.UTF-8\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\nCOPYFILE_DISABLE=1\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("KIVO_CHILD_KEPT=yes\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("de_DE"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("COPYFILE_DISABLE=0"), std::string::npos) << seen;

    // Standard input is the null device: a reader of it ends at once.
    ArchiveToolProcess reader("/bin/cat", {}, -1, -1);
    std::string text;
    char buffer[256];
    while (true) {
        const ssize_t count = ::read(reader.outputPipe(), buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count > 0)
            text.append(buffer, static_cast<std::size_t>(count));
        else if (errno != EAGAIN && errno != EINTR)
            break;
        else
            reader.waitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(reader.wait().succeeded());
    EXPECT_EQ(text, "");
}

}
}
