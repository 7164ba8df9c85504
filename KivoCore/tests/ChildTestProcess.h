#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kivo::test {

// Starts this test binary again, running only `testName`, with `variables`
// ("NAME=value") added to its environment. Everything is built before fork:
// after it, only exec.
inline pid_t startChildTest(const std::string& testName, const std::vector<std::string>& variables)
{
    std::vector<std::string> environment = variables;
    environment.emplace_back("QT_QPA_PLATFORM=offscreen");
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=" + testName;
    pid_t child = ::fork();
    if (child == 0) {
        ::execle("/proc/self/exe", "KivoCoreChild", filter.c_str(), nullptr, envp.data());
        ::_exit(127);
    }
    return child;
}

// The child's wait status; a child still running after two minutes is killed.
inline int waitForChildTest(pid_t child)
{
    int status = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

// Waits for another process to create `file`; false after a minute without it.
inline bool waitForFileFromOtherProcess(const std::filesystem::path& file)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}
