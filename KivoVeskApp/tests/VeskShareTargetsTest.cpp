#include "KivoVeskApp/Editor/VeskShareTargets.h"
#include "KivoVeskApp/Operations/VeskFileShare.h"
#include "Platform/CancelledError.h"
#include "Platform/ProcessLauncher.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QThread>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

using namespace kivo;

namespace veskShareTargetsTestLocal {

namespace fs = std::filesystem;

// The desktop's MIME database is a folder of our own. GIO reads
// $XDG_DATA_HOME and $XDG_DATA_DIRS once per process, at its first use, and
// keeps them: in a process where anything used it before this suite set them
// (the whole binary in one run), the stand-ins would never be seen. So each
// test runs again in a process of its own (this binary, filtered to the
// test), where this suite sets them first; here it reports that run.
constexpr const char* shareTargetsOwnProcess = "KIVO_SHARE_TARGETS_OWN_PROCESS";

class ShareTargetsDesktopTest : public ::testing::Test {
protected:
    static bool inOwnProcess() { return std::getenv(shareTargetsOwnProcess) != nullptr; }
    // Runs the current test in a process of its own and records its result here.
    static void runInOwnProcess()
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(shareTargetsOwnProcess), QStringLiteral("1"));
        const test::HelperRun run = test::runHelperProcess(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name()) }, environment);
        if (run.succeeded && run.output.find("[  SKIPPED ] 1 test") != std::string::npos)
            GTEST_SKIP() << run.output;
        EXPECT_TRUE(run.succeeded) << run.output << run.error;
        EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
    }

    static void SetUpTestSuite()
    {
        if (!inOwnProcess())
            return;
        s_folder = new test::TemporaryFolder;
        const fs::path data = s_folder->path() / "data";
        fs::create_directories(data / "applications");
        const fs::path standIn = s_folder->path() / "stand-in viewer.sh";
        // The stand-in writes the arguments it was started with, one a line.
        std::ofstream(standIn) << "#!/bin/sh\nout=\"$(dirname \"$0\")/started\"\nprintf '%s\\n' \"$@\" > \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n";
        ::chmod(standIn.c_str(), 0755);
        entry(data, "standin-viewer.desktop",
            "Name=Stand-in Viewer & Co\nIcon=image-x-generic\nExec=\"" + standIn.string() + "\" --open %f\nMimeType=image/png;\n");
        // GIO lists only entries whose program exists: these all run /bin/true.
        entry(data, "hidden-viewer.desktop", "Name=Hidden\nExec=/bin/true %f\nNoDisplay=true\nMimeType=image/png;\n");
        entry(data, "jpeg-only.desktop", "Name=JPEG Only\nExec=/bin/true %f\nMimeType=image/jpeg;\n");
        entry(data, "no-file.desktop", "Name=No File\nExec=/bin/true --about\nMimeType=image/png;\n");
        entry(data, "pdf-reader.desktop", "Name=PDF Reader\nExec=/bin/true %f\nMimeType=application/pdf;\n");
        entry(data, "both-viewer.desktop", "Name=Both Viewer\nExec=/bin/true --view %F\nMimeType=image/png;application/pdf;\n");
        // A viewer that is uninstalled after the menu was built.
        const fs::path vanishing = s_folder->path() / "vanishing-viewer";
        std::ofstream(vanishing) << "#!/bin/sh\n";
        ::chmod(vanishing.c_str(), 0755);
        entry(data, "vanishing-viewer.desktop", "Name=Vanishing Viewer\nExec=" + vanishing.string() + " %f\nMimeType=image/png;\n");
        // GIO finds applications by MIME type through the cache that the
        // desktop's packaging tool writes, as on an installed system.
        const test::HelperRun cache = test::runHelperProcess(QStringLiteral("update-desktop-database"),
            { QString::fromStdString((data / "applications").string()) });
        s_cacheError = cache.succeeded ? std::string() : "update-desktop-database: " + cache.error;
        s_environment = new test::ScopedEnvironment;
        s_environment->set("XDG_DATA_HOME", (s_folder->path() / "home").string());
        // The system's folders after ours, for the MIME database that tells
        // a file's type; our entries come first.
        s_environment->set("XDG_DATA_DIRS", data.string() + ":/usr/local/share:/usr/share");
    }
    // Later suites in the same process get the desktop back.
    static void TearDownTestSuite()
    {
        delete s_environment;
        s_environment = nullptr;
        delete s_folder;
        s_folder = nullptr;
    }

    static void entry(const fs::path& data, const std::string& name, const std::string& body)
    {
        std::ofstream(data / "applications" / name) << "[Desktop Entry]\nType=Application\n" << body;
    }

    // The arguments the stand-in viewer was started with, one a line; none
    // when it did not start. It runs on its own: it gets ample time to write.
    static std::vector<std::string> startedArguments()
    {
        const fs::path started = s_folder->path() / "started";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(started) && std::chrono::steady_clock::now() < deadline)
            QThread::msleep(20);
        std::vector<std::string> arguments;
        std::ifstream in(started);
        for (std::string line; std::getline(in, line);)
            arguments.push_back(line);
        return arguments;
    }

    static const VeskShareTarget* find(const std::vector<VeskShareTarget>& targets, const QString& title)
    {
        for (const auto& target : targets) {
            if (target.title == title)
                return &target;
        }
        return nullptr;
    }

    void SetUp() override
    {
        if (inOwnProcess()) {
            SKIP_OR_FAIL_WITHOUT_PEER(s_cacheError.empty(), s_cacheError.c_str());
        }
    }

    static test::TemporaryFolder* s_folder;
    static test::ScopedEnvironment* s_environment;
    static std::string s_cacheError;
};

test::TemporaryFolder* ShareTargetsDesktopTest::s_folder = nullptr;
test::ScopedEnvironment* ShareTargetsDesktopTest::s_environment = nullptr;
std::string ShareTargetsDesktopTest::s_cacheError;

}
using namespace veskShareTargetsTestLocal;

TEST_F(ShareTargetsDesktopTest, EmailFirstThenTheApplicationsThatOpenPng)
{
    if (!inOwnProcess())
        return runInOwnProcess();
    const fs::path file = s_folder->path() / "Kivo Vesk 2026-12-14 at 23.50.00.png";
    const auto targets = desktopShareTargets(file);
    ASSERT_GE(targets.size(), 3u);
    EXPECT_EQ(targets[0].title, QStringLiteral("Email..."));
    EXPECT_EQ(targets[0].program, "xdg-email");
    EXPECT_EQ(targets[0].arguments, (std::vector<std::string> { "--attach", file.string() }));
    const VeskShareTarget* viewer = find(targets, QStringLiteral("Stand-in Viewer & Co"));
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->iconName, QStringLiteral("image-x-generic"));
    EXPECT_EQ(viewer->arguments, (std::vector<std::string> { "--open", file.string() }));
    for (const char* absent : { "Hidden", "JPEG Only", "No File" })
        EXPECT_EQ(find(targets, QString::fromUtf8(absent)), nullptr) << absent;
}

TEST_F(ShareTargetsDesktopTest, TheChosenApplicationReallyStartsWithTheFile)
{
    if (!inOwnProcess())
        return runInOwnProcess();
    const fs::path file = s_folder->path() / "a \"quoted\" $name; x.png";
    std::ofstream(file) << "png";
    const auto targets = desktopShareTargets(file);
    const VeskShareTarget* viewer = find(targets, QStringLiteral("Stand-in Viewer & Co"));
    ASSERT_NE(viewer, nullptr);
    ProcessLauncher::system().start(viewer->title.toStdString(), viewer->program, viewer->arguments, {});
    EXPECT_EQ(startedArguments(), (std::vector<std::string> { "--open", file.string() }));

    const VeskShareTarget* missing = find(targets, QStringLiteral("Vanishing Viewer"));
    ASSERT_NE(missing, nullptr);
    fs::remove(s_folder->path() / "vanishing-viewer");
    EXPECT_THROW(ProcessLauncher::system().start(missing->title.toStdString(), missing->program, missing->arguments, {}),
        ProcessLaunchError);
}

namespace {

const VeskFilesShareTarget* findFilesTarget(const std::vector<VeskFilesShareTarget>& targets, const QString& title)
{
    for (const auto& target : targets)
        if (target.title == title)
            return &target;
    return nullptr;
}

}

TEST_F(ShareTargetsDesktopTest, SeveralFilesGoToTheApplicationsThatOpenEveryOneOfThem)
{
    if (!inOwnProcess())
        return runInOwnProcess();
    const fs::path first = s_folder->path() / "first.png";
    const fs::path second = s_folder->path() / "second.png";
    const fs::path document = s_folder->path() / "document.pdf";
    std::ofstream(document) << "%PDF-1.4\n";

    const auto pictures = desktopFilesShareTargets({ first, second });
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(pictures[0].title, QStringLiteral("Email..."));
    ASSERT_EQ(pictures[0].launches.size(), 1u);
    EXPECT_EQ(pictures[0].launches[0].arguments, (std::vector<std::string> { "--attach", first.string(), "--attach", second.string() }));
    const VeskFilesShareTarget* viewer = findFilesTarget(pictures, QStringLiteral("Stand-in Viewer & Co"));
    ASSERT_NE(viewer, nullptr);
    ASSERT_EQ(viewer->launches.size(), 2u) << "one launch per file";
    EXPECT_EQ(viewer->launches[0].arguments, (std::vector<std::string> { "--open", first.string() }));
    EXPECT_EQ(viewer->launches[1].arguments, (std::vector<std::string> { "--open", second.string() }));
    EXPECT_EQ(findFilesTarget(pictures, QStringLiteral("PDF Reader")), nullptr);

    // A picture and a PDF: only what opens both.
    const auto mixed = desktopFilesShareTargets({ first, document });
    EXPECT_NE(findFilesTarget(mixed, QStringLiteral("Both Viewer")), nullptr);
    for (const char* absent : { "Stand-in Viewer & Co", "PDF Reader" })
        EXPECT_EQ(findFilesTarget(mixed, QString::fromUtf8(absent)), nullptr) << absent;
    EXPECT_EQ(mixed[0].launches[0].arguments, (std::vector<std::string> { "--attach", first.string(), "--attach", document.string() }));
}

TEST_F(ShareTargetsDesktopTest, TheShareActionStartsTheChosenApplicationWithTheFiles)
{
    if (!inOwnProcess())
        return runInOwnProcess();
    const fs::path file = s_folder->path() / "shared shot.png";
    std::ofstream(file) << "png";
    const FileItem item(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    std::vector<QString> offered;
    auto chooseViewer = [&](const std::vector<VeskFilesShareTarget>& targets) -> std::optional<std::size_t> {
        for (std::size_t index = 0; index < targets.size(); ++index) {
            offered.push_back(targets[index].title);
            if (targets[index].title == QStringLiteral("Stand-in Viewer & Co"))
                return index;
        }
        return std::nullopt;
    };
    ShareAction action(&VeskFileShare::defaultOptions, VeskFileShare::start(ProcessLauncher::system(), &desktopFilesShareTargets, chooseViewer));
    const JobResult result = action.perform({ { item }, std::nullopt }, [](double) { });
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front(), QStringLiteral("Email..."));
    EXPECT_EQ(result.message, std::optional<std::string>("Shared with Stand-in Viewer & Co"));
    EXPECT_EQ(result.total, 1);
    EXPECT_EQ(startedArguments(), (std::vector<std::string> { "--open", file.string() })) << "the chosen application did not start";

    // The menu dismissed: the job is cancelled and nothing starts.
    const fs::path started = s_folder->path() / "started";
    fs::remove(started);
    ShareAction dismissed(&VeskFileShare::defaultOptions,
        VeskFileShare::start(ProcessLauncher::system(), &desktopFilesShareTargets, [](const auto&) { return std::optional<std::size_t>(); }));
    EXPECT_THROW(dismissed.perform({ { item }, std::nullopt }, [](double) { }), CancelledError);
    EXPECT_FALSE(fs::exists(started));
}
