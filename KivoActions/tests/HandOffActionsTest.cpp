/*
 * These tests hand a file selection to its targets (the clipboard, a terminal, the Float shelf)
 * and check both what the target received and the JobResult that came back. Where the target can
 * be replaced, a lambda or recorder is injected and its calls are counted. Actions that hop to the
 * main thread run through handOffRunOnWorker, because the test thread has to keep serving Qt
 * events while the action waits. The DesktopTerminal test works on real processes instead: it
 * builds a private PATH and XDG tree, starts xterm and reads its working folder from /proc.
 */
#include "KivoActions/Transfer/DesktopTerminal.h"
#include "KivoActions/FileActionError.h"
#include "KivoActions/HandOffActions.h"

#include "Platform/QtPasteboard.h"

#include "testsupport/PeerRequirement.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <unistd.h>

namespace kivo {
namespace {

// The kind matters to the terminal tests: a folder item stands for itself, any other item for the
// folder that holds it.
FileItem handOffItem(const char* path, FileKind kind = FileKind::other)
{
    return FileItem(QUrl::fromLocalFile(path), kind, std::nullopt);
}

// Runs the action on a worker thread, as a job does, while the main thread
// serves its hops.
JobResult handOffRunOnWorker(FileAction& action, const OperationRequest& request, std::vector<double>* progress = nullptr)
{
    std::optional<JobResult> result;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            // Progress values are dropped when the caller passed no vector.
            result = action.perform(request, [&](double value) { if (progress) progress->push_back(value); });
        } catch (...) {
            // An exception that leaves a thread function ends the whole process, so it is carried
            // over and thrown again on the test thread.
            failure = std::current_exception();
        }
    });
    while (!result && !failure)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The join has to come before the rethrow, since destroying a thread that is still joinable
    // terminates the program.
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return *result;
}

TEST(CopyPathAction, PutsOnePathPerLineOnTheClipboardAndAnswersTheSameText)
{
    struct Case {
        std::vector<FileItem> items;
        std::string text;
    };
    // Lines are joined without a trailing newline, the text "%20" in a file name stays as it is
    // instead of becoming a space, and a path selected twice is written twice.
    const Case cases[] = {
        { { handOffItem("/a/b.txt"), handOffItem("/c/d", FileKind::folder) }, "/a/b.txt\n/c/d" },
        { { handOffItem("/only one/ä %20.txt") }, "/only one/ä %20.txt" },
        { { handOffItem("/x"), handOffItem("/x") }, "/x\n/x" },
    };
    QtPasteboard clipboard;
    for (const Case& c : cases) {
        CopyPathAction action;
        std::vector<double> progress;
        JobResult result = handOffRunOnWorker(action, { c.items }, &progress);
        EXPECT_EQ(result.message, c.text);
        EXPECT_EQ(result.total, int(c.items.size()));
        EXPECT_EQ(result.successfulItemCount, int(c.items.size()));
        EXPECT_TRUE(result.outputs.empty());
        // One report of 1.0 is expected however many items there are.
        EXPECT_EQ(progress, std::vector<double> { 1.0 });
        EXPECT_EQ(clipboard.data("text/plain"), c.text);
    }
}

TEST(CopyPathAction, ARefusedClipboardFailsWithItsTextAndAnEmptySelectionTouchesNothing)
{
    int writes = 0;
    // The injected writer plays a clipboard that refuses the text, and counts how often it is
    // asked.
    CopyPathAction refused([&](const std::string&) { ++writes; return false; });
    try {
        refused.perform({ { handOffItem("/a") } }, {});
        FAIL();
    } catch (const FileActionError& error) {
        EXPECT_EQ(error.errorCase(), FileActionError::Case::failed);
        EXPECT_EQ(error.message(), "Could not copy paths to the clipboard.");
    }
    // The action tries once and does not retry after a refusal.
    EXPECT_EQ(writes, 1);
    std::vector<double> progress;
    // The same refusing writer is used on purpose: an empty selection can only succeed here if the
    // writer is not called, so the count stays at 1.
    JobResult empty = refused.perform({}, [&](double value) { progress.push_back(value); });
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(empty.total, 0);
    // The message is absent, not an empty string.
    EXPECT_FALSE(empty.message.has_value());
    EXPECT_EQ(progress, std::vector<double> { 1.0 });
    EXPECT_TRUE(refused.run({}, {}).empty());
}

TEST(TerminalAction, OpensEachHoldingFolderOnceInOrderOfAppearance)
{
    struct Case {
        std::vector<FileItem> items;
        std::vector<const char*> folders;
    };
    // In the first case both files give /x and the folder gives itself, so three items become two
    // folders. In the second, the parent of a.txt and the selected folder are the same /x. The
    // third needs "sub/.." to be resolved, and the last shows that the order is that of the
    // selection, not alphabetical.
    const Case cases[] = {
        { { handOffItem("/x/1.txt"), handOffItem("/x/2.txt"), handOffItem("/y", FileKind::folder) }, { "/x", "/y" } },
        { { handOffItem("/x/a.txt"), handOffItem("/x", FileKind::folder) }, { "/x" } },
        { { handOffItem("/x/sub/../a.txt") }, { "/x" } },
        { { handOffItem("/y/b"), handOffItem("/x/a") }, { "/y", "/x" } },
    };
    for (const Case& c : cases) {
        std::vector<std::vector<QUrl>> opened;
        TerminalAction action([&](const std::vector<QUrl>& folders) { opened.push_back(folders); });
        JobResult result = action.perform({ c.items }, {});
        // All folders arrive in a single call. The check is fatal because front() below needs an
        // element.
        ASSERT_EQ(opened.size(), 1u);
        std::vector<QUrl> expected;
        for (const char* folder : c.folders)
            expected.push_back(QUrl::fromLocalFile(folder));
        EXPECT_EQ(opened.front(), expected);
        // The total counts selected items, not opened folders: 3 for the first case, which opens
        // 2.
        EXPECT_EQ(result.total, int(c.items.size()));
        EXPECT_EQ(result.message, "Opened in a terminal");
    }
}

// A terminal started by the test, ended by its process id when the test ends.
struct HandOffStartedTerminal {
    qint64 pid = 0;
    // A pid of 0 must not reach kill, which would then signal the whole process group of the test.
    ~HandOffStartedTerminal()
    {
        if (pid > 0)
            ::kill(pid_t(pid), SIGTERM);
    }
};

// With the error argument a vanished process gives an empty path instead of an exception, so the
// comparison in the test fails normally.
std::filesystem::path handOffWorkingFolder(qint64 pid)
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error);
}

TEST(DesktopTerminal, StartsTheSystemTerminalOrTheDesktopEntryOneInTheFolder)
{
    // This lookup needs the real PATH, which is replaced further down.
    const QString xterm = QStandardPaths::findExecutable("xterm");
    SKIP_OR_FAIL_WITHOUT_PEER(!xterm.isEmpty() && std::getenv("DISPLAY"), "xterm on the test X display");
    test::TemporaryFolder root;
    std::filesystem::create_directories(root / "bin-alternative");
    std::filesystem::create_directories(root / "bin-plain");
    std::filesystem::create_directories(root / "data/applications");
    std::filesystem::create_directories(root / "config");
    std::filesystem::create_directory_symlink(root / "work", root / "work-link");
    std::filesystem::create_directories(root / "work/with space");
    std::filesystem::create_symlink(xterm.toStdString(), root / "bin-alternative/x-terminal-emulator");
    std::filesystem::create_symlink(xterm.toStdString(), root / "bin-plain/xterm");
    // This entry has a name that sorts first but lacks the TerminalEmulator category. If it were
    // picked, the arguments would be "-e false" and the comparison below would fail.
    root.write("data/applications/a-editor.desktop", "[Desktop Entry]\nType=Application\nExec=xterm -e false\nCategories=Utility;\n");
    root.write("data/applications/kivo-term.desktop",
        "[Desktop Entry]\nType=Application\nName=Kivo Term\nExec=xterm -title \"Kivo term\"\nCategories=System;TerminalEmulator;\n");
    test::ScopedEnvironment environment;
    // Data and config lookups all point into the temporary tree, so desktop entries installed on
    // the machine cannot change the result.
    environment.set("XDG_DATA_HOME", (root / "data").string());
    environment.set("XDG_DATA_DIRS", (root / "data").string());
    environment.set("XDG_CONFIG_HOME", (root / "config").string());
    environment.set("XDG_CONFIG_DIRS", (root / "config").string());

    struct Case {
        const char* bin;
        QStringList arguments;
    };
    // The first folder offers x-terminal-emulator, which is run without arguments although a
    // terminal entry exists too. The second has only xterm, so the arguments come from the Exec
    // line of kivo-term.desktop, with the quoted title kept as one argument.
    const Case cases[] = {
        { "bin-alternative", {} },
        { "bin-plain", { "-title", "Kivo term" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bin);
        environment.set("PATH", (root / c.bin).string());
        DesktopTerminal terminal = DesktopTerminal::find();
        EXPECT_EQ(terminal.command().arguments, c.arguments);
        std::vector<qint64> pids = terminal.open({ QUrl::fromLocalFile(QFile::decodeName((root / "work/with space").c_str())) });
        ASSERT_EQ(pids.size(), 1u);
        HandOffStartedTerminal started { pids.front() };
        // The link in /proc holds a resolved path, so the expected one is made canonical in case
        // the temporary folder lies behind a symlink.
        EXPECT_EQ(handOffWorkingFolder(started.pid), std::filesystem::canonical(root / "work/with space"));
    }
    // This folder holds no programs. The kivo-term entry is still in place, so an entry whose
    // program cannot be found does not count as a terminal.
    environment.set("PATH", (root / "config").string());
    try {
        DesktopTerminal::find();
        FAIL() << "no terminal is installed on this PATH";
    } catch (const FileActionError& error) {
        EXPECT_EQ(error.errorCase(), FileActionError::Case::unavailable);
        EXPECT_EQ(error.name(), "Terminal");
    }
}

// Writes each call down as text, so that one comparison covers the number of calls, their order
// and the item count.
class HandOffShelfRecorder : public FloatShelfAccess {
public:
    std::vector<std::string> calls;
    void add(const std::vector<FileItem>& items) override { calls.push_back("add " + std::to_string(items.size())); }
    void show() override { calls.push_back("show"); }
};

TEST(FloatAction, AddsTheWholeSelectionOnceThenShowsTheShelf)
{
    HandOffShelfRecorder shelf;
    FloatAction action([&] { return &shelf; });
    JobResult result = handOffRunOnWorker(action, { { handOffItem("/a"), handOffItem("/b", FileKind::folder) } });
    EXPECT_EQ(shelf.calls, (std::vector<std::string> { "add 2", "show" }));
    EXPECT_EQ(result.total, 2);
    EXPECT_EQ(result.message, "Added to Float");
    // An empty selection neither adds nor shows, so the two calls from before remain the only
    // ones.
    action.perform({}, {});
    EXPECT_EQ(shelf.calls.size(), 2u);
}

}
}
