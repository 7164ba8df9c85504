#pragma once

#include "testsupport/EventLoopWait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <signal.h>

namespace kivo::test {

// A stand-in for a converter program at `file`: it runs the shell lines
// `before`, notes its process id beside itself (`file`.pid) and then sleeps
// far past any time limit a test sets.
inline std::filesystem::path writeSleepingStandIn(const std::filesystem::path& file, const std::string& before = {})
{
    std::ofstream(file, std::ios::binary) << "#!/bin/sh\n" << before << "echo $$ > '" << file.string() << ".pid'\nexec sleep 60\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
}

// Passes once the stand-in at `file` has been stopped; fails when it never
// ran or still runs five seconds on.
inline ::testing::AssertionResult sleepingStandInStopped(const std::filesystem::path& file)
{
    pid_t pid = 0;
    std::ifstream(file.string() + ".pid") >> pid;
    if (pid <= 0)
        return ::testing::AssertionFailure() << file.filename().string() << " never ran";
    if (!waitWithEvents([&] { return ::kill(pid, 0) != 0; }, 5000))
        return ::testing::AssertionFailure() << file.filename().string() << " still runs as process " << pid;
    return ::testing::AssertionSuccess();
}

}
