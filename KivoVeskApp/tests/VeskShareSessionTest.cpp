#include "EditorModelFixture.h"

#include "KivoVeskApp/Editor/VeskShareSession.h"
#include "KivoVeskApp/EditorModel/VeskOutputSnapshot.h"
#include "Platform/ProcessLauncher.h"
#include "testsupport/TemporaryFolder.h"

#include <fstream>

using namespace kivo;
using namespace kivo::test;

namespace {

namespace fs = std::filesystem;

// Records what would have been started; refuses the programs it is told to.
class RecordingLauncher final : public ProcessLauncher {
public:
    struct Start {
        std::string program;
        std::vector<std::string> arguments;
    };
    void startDetached(const std::string& application, const std::string& program,
        const std::vector<std::string>& arguments) override
    {
        if (program == refused)
            throw ProcessLaunchError(application);
        starts.push_back({ program, arguments });
    }
    std::vector<Start> starts;
    std::string refused;
};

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
        VeskOutputSnapshot::setOutputTemporaryFolderForTesting(folder.path() / "outputs");
        model->setRequestOutputClose([this] { ++closeRequests; });
        defaults->setBool(VeskSettingsStore::closeAfterKey(VeskOutputKind::copy), true);
        add(rectangle({ 20, 20, 100, 80 }));
    }

    TemporaryFolder folder;
    RecordingLauncher launcher;
    int closeRequests = 0;
};

}

TEST_F(ShareSessionTest, AStartedTargetGetsTheFileAndCompletesTheOutputWithoutClosing)
{
    VeskShareSession session(launcher, twoTargets);
    const fs::path file = session.share(*model);
    ASSERT_TRUE(fs::exists(file));
    const auto targets = session.targets(file);
    session.shareWith(targets[0], file);
    ASSERT_EQ(launcher.starts.size(), 1u);
    EXPECT_EQ(launcher.starts[0].program, "xdg-email");
    EXPECT_EQ(launcher.starts[0].arguments, (std::vector<std::string> { "--attach", file.string() }));
    EXPECT_TRUE(model->hasCompletedOutput());
    EXPECT_EQ(closeRequests, 0);
}

TEST_F(ShareSessionTest, ATargetThatDoesNotStartThrowsAndMarksNothing)
{
    launcher.refused = "viewer";
    VeskShareSession session(launcher, twoTargets);
    const fs::path file = session.share(*model);
    try {
        session.shareWith(session.targets(file)[1], file);
        FAIL() << "no error";
    } catch (const ProcessLaunchError& error) {
        EXPECT_STREQ(error.what(), "The application \u201cViewer\u201d could not be started.");
    }
    EXPECT_FALSE(model->hasCompletedOutput());
}

TEST_F(ShareSessionTest, AnEditMadeWhileTheMenuWasOpenIsNotCountedAsShared)
{
    VeskShareSession session(launcher, twoTargets);
    const fs::path file = session.share(*model);
    add(rectangle({ 200, 200, 50, 50 }));
    session.shareWith(session.targets(file)[1], file);
    EXPECT_EQ(launcher.starts.size(), 1u);
    EXPECT_FALSE(model->hasCompletedOutput());
}

TEST_F(ShareSessionTest, ClosingRemovesEveryFileOfTheSessionAndNoOtherEditorsFile)
{
    VeskShareSession session(launcher, twoTargets);
    const fs::path first = session.share(*model);
    const fs::path second = session.share(*model);
    VeskShareSession otherEditor(launcher, twoTargets);
    const fs::path others = otherEditor.share(*model);
    ASSERT_NE(first.parent_path(), second.parent_path());

    // A target still reading keeps its open file; the session removes it anyway.
    std::ifstream reading(first, std::ios::binary);
    session.cleanup();
    EXPECT_FALSE(fs::exists(first.parent_path()));
    EXPECT_FALSE(fs::exists(second.parent_path()));
    EXPECT_TRUE(fs::exists(others));
    EXPECT_TRUE(reading.good());
    EXPECT_NE(reading.get(), EOF);

    // The session shares again after closing.
    EXPECT_TRUE(fs::exists(session.share(*model)));
}

TEST_F(ShareSessionTest, ARenderingFailureRecordsNothing)
{
    std::ofstream(folder.path() / "file-in-the-way") << "x";
    VeskOutputSnapshot::setOutputTemporaryFolderForTesting(folder.path() / "file-in-the-way");
    VeskShareSession session(launcher, twoTargets);
    EXPECT_ANY_THROW(session.share(*model));
    EXPECT_TRUE(session.files().empty());
}
