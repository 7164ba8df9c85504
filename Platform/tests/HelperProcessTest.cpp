// The test support's helper processes: a program that cannot start is named as
// such, not reported as a time-out; a missing peer fails under CI only.

#include "testsupport/ScopedEnvironment.h"
#include "testsupport/HelperProcess.h"
#include "testsupport/LoopbackPort.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QProcess>
#include <gtest/gtest.h>

#include <filesystem>

namespace kivo::test {
namespace {

TEST(HelperProcess, AProgramNotOnThePathIsReportedAsNotFound)
{
    const HelperRun run = runHelperProcess("kivo-no-such-program", { "--version" });
    EXPECT_FALSE(run.started);
    EXPECT_FALSE(run.succeeded);
    EXPECT_EQ(run.error, "kivo-no-such-program: not found");
}

TEST(HelperProcess, AFileThatCannotRunIsReportedAsNotStarted)
{
    TemporaryFolder folder;
    const auto script = folder.write("not-executable", "#!/bin/sh\nexit 0\n");
    // Without an execute bit the start fails even for root, so the result does not depend on who
    // runs the tests.
    std::filesystem::permissions(script, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const HelperRun run = runHelperProcess(QString::fromStdString(script.string()), {});
    EXPECT_FALSE(run.started);
    // rfind from position 0 tests for a prefix. The reason after the colon is left open and
    // printed if the check fails.
    EXPECT_EQ(run.error.rfind(script.string() + ": ", 0), 0u) << run.error;
    EXPECT_EQ(run.error.find("did not end in time"), std::string::npos) << run.error;
}

TEST(HelperProcess, AProgramThatFailsKeepsWhatItPrinted)
{
    // Exit code 3 separates the two flags: the program did start but did not succeed. Its error
    // stream lands in error, the field that otherwise explains a failed start.
    const HelperRun run = runHelperProcess("sh", { "-c", "echo out; echo err >&2; exit 3" });
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.succeeded);
    EXPECT_EQ(run.output, "out\n");
    EXPECT_EQ(run.error, "err\n");
}

TEST(HelperProcess, AServerThatEndsBeforeListeningSaysHowItEnded)
{
    QProcess missing;
    missing.start("kivo-no-such-server", {});
    // Nothing is expected to listen on a free port, so the wait must give up because the process
    // is not running.
    EXPECT_FALSE(waitUntilListening(freeLoopbackPort(), missing));
    EXPECT_EQ(whyNotListening(missing), "kivo-no-such-server: not found");

    QProcess ending;
    ending.start("sh", { "-c", "exit 4" });
    EXPECT_FALSE(waitUntilListening(freeLoopbackPort(), ending));
    // The message names the exit code, so an early end can be told from a server that is merely
    // slow.
    EXPECT_EQ(whyNotListening(ending), "sh ended with exit code 4 before it listened");
}

TEST(PeerRequirement, OnlyACiRunRequiresPeers)
{
    ScopedEnvironment environment;
    const struct {
        const char* value;
        // "false" and empty text count as no CI, so the variable's mere presence is not enough.
        bool required;
    } cases[] = { { "true", true }, { "1", true }, { "false", false }, { "", false } };
    for (const auto& c : cases) {
        environment.set("CI", c.value);
        EXPECT_EQ(peersAreRequired(), c.required) << "CI=" << c.value;
    }
    // Unset is tried apart from empty, since getenv gives null for one and an empty string for the
    // other.
    environment.unset("CI");
    EXPECT_FALSE(peersAreRequired());
}

}
}
