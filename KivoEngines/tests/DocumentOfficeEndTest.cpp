// A Word 97 conversion that ends before LibreOffice does: the job is cancelled,
// or the app is killed, while the real LibreOffice works on a file with a
// Hebrew name. Afterwards the LibreOffice processes of the run are counted
// (found by the test's folder in their command lines), the user's folder and
// the app's private state are listed, and LibreOffice's pipe socket is looked
// for in the system's temporary folder. The source is a compound file's
// signature and some text, which LibreOffice reads as it stands: the run is
// stopped long before what it makes of it matters.

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/Document/DocumentConversion.h"
#include "KivoEngines/Document/DocumentOfficeRun.h"
#include "KivoEngines/EngineStartSweep.h"
#include "Platform/CancelledError.h"

#include "DocumentPeers.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace kivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Set in the process that plays the app which is killed: the folder of the run.
constexpr const char* officeAppVariable = "KIVO_TEST_OFFICE_APP";

// The processes whose command line mentions `marker`, with their names.
std::set<std::string> officeProcessesMentioning(const std::string& marker)
{
    std::set<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(::getpid()))
            continue;
        std::ifstream commandLine(entry.path() / "cmdline");
        const std::string text((std::istreambuf_iterator<char>(commandLine)), std::istreambuf_iterator<char>());
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t nameEnd = line.rfind(')');
        const bool ended = nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] == 'Z';
        if (!ended && text.find(marker) != std::string::npos) {
            std::ifstream name(entry.path() / "comm");
            std::string comm;
            std::getline(name, comm);
            found.insert(pid + " " + comm);
        }
    }
    return found;
}

// The command line of the office process whose command line mentions `marker`, its arguments one a line; empty when none runs.
std::string officeCommandLine(const std::string& marker)
{
    for (const std::string& process : officeProcessesMentioning(marker)) {
        if (!process.ends_with(" soffice.bin"))
            continue;
        std::ifstream file("/proc/" + process.substr(0, process.find(' ')) + "/cmdline");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::replace(text.begin(), text.end(), '\0', '\n');
        return text;
    }
    return {};
}

bool officeRuns(const std::string& marker)
{
    return !officeCommandLine(marker).empty();
}

// The pipe socket of the run whose office names `marker`, once the office has opened it.
std::optional<fs::path> officeOpenedPipe(const std::string& marker)
{
    const std::string arguments = officeCommandLine(marker);
    const std::string option = "-env:UserInstallation=";
    const std::size_t at = arguments.find(option);
    if (at == std::string::npos)
        return std::nullopt;
    const std::size_t end = arguments.find('\n', at);
    const fs::path pipe = documentOfficePipe(QString::fromStdString(arguments.substr(at + option.size(), end - at - option.size())));
    struct stat info {};
    if (::lstat(pipe.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return std::nullopt;
    return pipe;
}

// Waits up to `limit` for `done`; whether it came.
bool officeWaitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::set<std::string> officeEntries(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

// One run's folders: the user's, with the Word file in it, and the app's
// private state (XDG_STATE_HOME). The test's folder is what every process
// of the run names in its command line.
class DocumentOfficeEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_WITHOUT_PEER(!DocumentConversion::officePath().empty(), "LibreOffice (soffice, Debian package libreoffice-writer-nogui)");
        const char* given = std::getenv(officeAppVariable);
        root = given ? fs::path(given) : run.path();
        user = root / "Dokumente";
        state = root / "state";
        source = user / "\u05de\u05e1\u05de\u05da.doc";
        if (!given) {
            fs::create_directories(user);
            std::ofstream(source, std::ios::binary) << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)
                                                    << std::string(20000, 'x') << "\nProtokoll der Sitzung\n";
        }
        environment.set("XDG_STATE_HOME", state.string());
        environment.set("HOME", (root / "home").string());
    }

    // The conversion as a job runs it, the job bound to `token` when one is given.
    void convert(std::optional<CancellationToken> token)
    {
        CurrentTask::Binding binding(std::move(token));
        DocumentConversion(DocumentFormat::txt).run(test::engineRequest({ source }, FileKind::document), {});
    }

    test::TemporaryFolder run;
    test::ScopedEnvironment environment;
    fs::path root, user, state, source;
};

TEST_F(DocumentOfficeEnd, ACancelEndsLibreOfficeAndLeavesNothingOfIt)
{
    CancellationToken token;
    std::exception_ptr failure;
    std::thread job([&] {
        try {
            convert(token);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Cancelled once LibreOffice has its pipe open, which it leaves behind
    // when it is stopped.
    std::optional<fs::path> pipe;
    officeWaitFor([&] { return (pipe = officeOpenedPipe(root.string())).has_value(); }, 120s);
    token.cancel();
    job.join();
    ASSERT_TRUE(pipe) << "LibreOffice never opened its pipe";
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), CancelledError);

    // Gone when the job has ended, and it stays so.
    EXPECT_EQ(officeProcessesMentioning(root.string()), std::set<std::string> {});
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(officeProcessesMentioning(root.string()), std::set<std::string> {});
    EXPECT_EQ(officeEntries(user), std::set<std::string> { source.filename().string() });
    EXPECT_EQ(officeEntries(documentOfficeWorkArea()), std::set<std::string> {});
    EXPECT_FALSE(fs::exists(fs::symlink_status(*pipe))) << *pipe;
}

// The app, killed while LibreOffice converts: LibreOffice ends with it, has
// written nothing beside the user's file, and the next start removes what
// it left in the private state and its pipe in the temporary folder.
TEST_F(DocumentOfficeEnd, LibreOfficeEndsWithAKilledAppAndTheNextStartSweepsItsWork)
{
    if (std::getenv(officeAppVariable)) {
        convert(std::nullopt);
        return;
    }
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(officeAppVariable), test::q(root));
    app.setProcessEnvironment(environment);
    app.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=DocumentOfficeEnd.LibreOfficeEndsWithAKilledAppAndTheNextStartSweepsItsWork") });
    ASSERT_TRUE(app.waitForStarted(10000));
    // Killed once LibreOffice has its pipe open, which a killed LibreOffice leaves.
    std::optional<fs::path> pipe;
    const bool started = officeWaitFor([&] { return (pipe = officeOpenedPipe(root.string())).has_value(); }, 120s);
    ::kill(pid_t(app.processId()), SIGKILL);
    app.waitForFinished(10000);
    ASSERT_TRUE(started) << "LibreOffice never opened its pipe: " << app.readAllStandardOutput().toStdString();

    EXPECT_TRUE(officeWaitFor([&] { return officeProcessesMentioning(root.string()).empty(); }, 10s))
        << "still running: " << testing::PrintToString(officeProcessesMentioning(root.string()));
    // The job's stage beside the user's file stays until the next start, but
    // LibreOffice has put nothing in it.
    for (const std::string& name : officeEntries(user))
        if (name != source.filename().string())
            EXPECT_EQ(officeEntries(user / name), std::set<std::string> {}) << name;
    sweepAbandonedWork();
    EXPECT_EQ(officeEntries(user), std::set<std::string> { source.filename().string() });
    EXPECT_EQ(officeEntries(documentOfficeWorkArea()), std::set<std::string> {});
    EXPECT_FALSE(fs::exists(fs::symlink_status(*pipe))) << *pipe;
}

}
}
