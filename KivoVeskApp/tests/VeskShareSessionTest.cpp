/*
 * Checks how an edited image is shared with another program: a session writes the image to a file,
 * starts a target with it, and judges from how that program ends whether the model's output counts
 * as completed. Most tests use a launcher that only records each start, so the test itself calls
 * the stored end handler with the result it wants. One test runs real shell scripts through the
 * system launcher and pumps the Qt event loop until the outcome shows. The fixture sends the
 * output files to a temporary folder and counts close requests, which keeps completing an output
 * apart from closing the editor.
 */
#include "EditorModelFixture.h"

#include "KivoVeskApp/Editor/VeskShareSession.h"
#include "KivoVeskApp/EditorModel/VeskOutputSnapshot.h"
#include "Platform/ProcessLauncher.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <fstream>

using namespace kivo;
using namespace kivo::test;

namespace veskShareSessionTestLocal {

namespace fs = std::filesystem;

// Records what would have been started and ends it when told; refuses the
// programs it is told to.
class RecordingLauncher final : public ProcessLauncher {
public:
    struct Start {
        std::string program;
        std::vector<std::string> arguments;
        // Stored instead of called, so the test picks both the moment and the result of the
        // program's end.
        EndHandler onEnd;
    };
    void start(const std::string& application, const std::string& program, const std::vector<std::string>& arguments,
        EndHandler onEnd) override
    {
        // Throws before anything is recorded, so a refused program leaves no entry in starts. The
        // error carries the application's title, while the match is on the program.
        if (program == refused)
            throw ProcessLaunchError(application);
        starts.push_back({ program, arguments, std::move(onEnd) });
    }
    std::vector<Start> starts;
    std::string refused;
};

// The tests pick targets by position: 0 is the mail program, 1 the viewer. Failure messages show
// the first title without its dots, as “Email”.
std::vector<VeskShareTarget> twoTargets(const fs::path& file)
{
    return { { QStringLiteral("Email..."), {}, "xdg-email", { "--attach", file.string() } },
        { QStringLiteral("Viewer"), {}, "viewer", { file.string() } } };
}

class ShareSessionTest : public EditorModelTest {
protected:
    void SetUp() override
    {
        EditorModelTest::SetUp();
        // A static setting, so it holds for every session a test creates, and it must be in place
        // before the first share.
        VeskOutputSnapshot::setOutputTemporaryFolderForTesting(folder.path() / "outputs");
        model->setRequestOutputClose([this] { ++closeRequests; });
        // Closing after a copy is switched on so that a closeRequests of 0 after sharing means
        // something: sharing must not follow that setting.
        defaults->setBool(VeskSettingsStore::closeAfterKey(VeskOutputKind::copy), true);
        add(rectangle({ 20, 20, 100, 80 }));
    }

    TemporaryFolder folder;
    RecordingLauncher launcher;
    int closeRequests = 0;
};

}
using namespace veskShareSessionTestLocal;

TEST_F(ShareSessionTest, ATargetThatEndsWellGetsTheFileAndCompletesTheOutputWithoutClosing)
{
    VeskShareSession session(launcher, twoTargets);
    const fs::path file = session.share(*model);
    ASSERT_TRUE(fs::exists(file));
    const auto targets = session.targets(file);
    std::vector<std::string> failures;
    session.shareWith(targets[0], file, [&](const std::exception& error) { failures.push_back(error.what()); });
    ASSERT_EQ(launcher.starts.size(), 1u);
    EXPECT_EQ(launcher.starts[0].program, "xdg-email");
    EXPECT_EQ(launcher.starts[0].arguments, (std::vector<std::string> { "--attach", file.string() }));
    EXPECT_FALSE(model->hasCompletedOutput()) << "not before the target has taken it";
    launcher.starts[0].onEnd(ProcessEnd { true, 0 });
    EXPECT_TRUE(model->hasCompletedOutput());
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(closeRequests, 0);
}

TEST_F(ShareSessionTest, ATargetThatDoesNotStartOrEndsWithAnErrorIsNotSharedAndSaysWhy)
{
    launcher.refused = "viewer";
    VeskShareSession session(launcher, twoTargets);
    const fs::path file = session.share(*model);
    try {
        // A program that can't be started is reported by an exception from shareWith itself, so no
        // failure handler is needed here. Failures after the start go to the handler.
        session.shareWith(session.targets(file)[1], file, {});
        FAIL() << "no error";
    } catch (const ProcessLaunchError& error) {
        EXPECT_STREQ(error.what(), "The application \u201cViewer\u201d could not be started.");
    }
    EXPECT_FALSE(model->hasCompletedOutput());

    struct Case {
        // The first value tells whether the program exited by itself, the second is its code: {
        // true, 1 } is reported as error 1, while { false, 11 } counts as a crash and its number
        // is not shown.
        ProcessEnd end;
        const char* message;
    };
    const Case cases[] = {
        { { true, 3 }, "\u201cEmail\u201d could not share the image: no program for it is set up on this computer." },
        { { true, 1 }, "\u201cEmail\u201d could not share the image: it ended with error 1." },
        { { false, 11 }, "\u201cEmail\u201d could not share the image: it stopped unexpectedly." },
    };
    for (const Case& c : cases) {
        // Emptied for each case so that starts[0] is the launch just made and not the previous
        // one.
        launcher.starts.clear();
        std::vector<std::string> failures;
        session.shareWith(session.targets(file)[0], file, [&](const std::exception& error) { failures.push_back(error.what()); });
        ASSERT_EQ(launcher.starts.size(), 1u);
        launcher.starts[0].onEnd(c.end);
        EXPECT_EQ(failures, std::vector<std::string> { c.message });
        EXPECT_FALSE(model->hasCompletedOutput()) << c.message;
    }
}

TEST_F(ShareSessionTest, AnEditMadeWhileTheMenuWasOpenIsNotCountedAsShared)
{
    VeskShareSession session(launcher, twoTargets);
    const fs::path file = session.share(*model);
    // The file was written with one rectangle and the model now has two, so even a target that
    // ends with 0 has not taken the current image.
    add(rectangle({ 200, 200, 50, 50 }));
    session.shareWith(session.targets(file)[1], file, {});
    ASSERT_EQ(launcher.starts.size(), 1u);
    launcher.starts[0].onEnd(ProcessEnd { true, 0 });
    EXPECT_FALSE(model->hasCompletedOutput());
}

// The real launcher with stand-in targets: one named xdg-email that exits 3
// as xdg-email does without a mail program, one that keeps running (it has
// the image open) until the test lets it go.
TEST_F(ShareSessionTest, RealTargetsAreWatchedUntilTheyEndOrSettle)
{
    const fs::path bin = folder.path() / "bin";
    fs::create_directories(bin);
    // The stream is a temporary that closes at the end of its statement, so the script is fully
    // written before it is made executable and started.
    const auto script = [&](const char* name, const std::string& body) {
        const fs::path path = bin / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    };
    const fs::path release = folder.path() / "release";
    const std::string mail = script("xdg-email", "exit 3");
    // The viewer ends when let go (or after a minute at most), removing the
    // file that let it go: the test waits for that before its folder goes.
    const std::string viewer = script("viewer",
        "i=0; while [ ! -e \"$1\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done; rm -f \"$1\"");
    // The viewer is given the release path instead of the image, because its script waits for the
    // file named by its first argument.
    const auto targets = [&](const fs::path& file) {
        return std::vector<VeskShareTarget> { { QStringLiteral("Email..."), {}, mail, { "--attach", file.string() } },
            { QStringLiteral("Viewer"), {}, viewer, { release.string() } } };
    };
    // Gives up after 2000 rounds of at least 5 ms, so no sooner than 10 s, well beyond the
    // session's 2 s. The last check also counts a condition met in the final round.
    const auto pumpUntil = [](const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return done();
    };

    // Shorter than the app's 3 s, but long enough for a shell to start and
    // end on a busy machine: a mail script that ends later counts as shared.
    VeskShareSession session(ProcessLauncher::system(), targets, std::chrono::milliseconds(2000));
    const fs::path file = session.share(*model);
    std::vector<std::string> failures;
    session.shareWith(session.targets(file)[0], file, [&](const std::exception& error) { failures.push_back(error.what()); });
    ASSERT_TRUE(pumpUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures.front(), "\u201cEmail\u201d could not share the image: no program for it is set up on this computer.");
    EXPECT_FALSE(model->hasCompletedOutput());

    session.shareWith(session.targets(file)[1], file, [&](const std::exception& error) { failures.push_back(error.what()); });
    // The release file does not exist yet, so the script is still looping and completion can only
    // come from the settling time running out.
    EXPECT_TRUE(pumpUntil([&] { return model->hasCompletedOutput(); })) << "a target still running counts as shared";
    std::ofstream(release) << "done";
    EXPECT_TRUE(pumpUntil([&] { return !fs::exists(release); })) << "the viewer ended";
    // Still only the mail script's failure: the viewer's end after it had settled adds none.
    EXPECT_EQ(failures.size(), 1u);
}

TEST_F(ShareSessionTest, ClosingRemovesEveryFileOfTheSessionAndNoOtherEditorsFile)
{
    VeskShareSession session(launcher, twoTargets);
    const fs::path first = session.share(*model);
    const fs::path second = session.share(*model);
    VeskShareSession otherEditor(launcher, twoTargets);
    const fs::path others = otherEditor.share(*model);
    // Each share has a folder of its own, so the checks on the parent folders below cover two
    // separate removals.
    ASSERT_NE(first.parent_path(), second.parent_path());

    // A target still reading keeps its open file; the session removes it anyway.
    std::ifstream reading(first, std::ios::binary);
    session.cleanup();
    EXPECT_FALSE(fs::exists(first.parent_path()));
    EXPECT_FALSE(fs::exists(second.parent_path()));
    EXPECT_TRUE(fs::exists(others));
    EXPECT_TRUE(reading.good());
    // The first read happens after the removal: on POSIX systems an open file keeps its data until
    // it is closed.
    EXPECT_NE(reading.get(), EOF);

    // The session shares again after closing.
    EXPECT_TRUE(fs::exists(session.share(*model)));
}

TEST_F(ShareSessionTest, ARenderingFailureRecordsNothing)
{
    // A regular file stands where the output folder should be, so no folder can be created there
    // and sharing must fail.
    std::ofstream(folder.path() / "file-in-the-way") << "x";
    VeskOutputSnapshot::setOutputTemporaryFolderForTesting(folder.path() / "file-in-the-way");
    VeskShareSession session(launcher, twoTargets);
    EXPECT_ANY_THROW(session.share(*model));
    EXPECT_TRUE(session.files().empty());
}
