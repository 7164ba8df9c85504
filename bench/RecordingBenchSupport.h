#pragma once

// Shared by the recording benchmarks.

#include "testsupport/HelperProcess.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

#include <cstdio>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace kivo::recordingbench {

// CPU seconds (user and system) of this process (RUSAGE_SELF) or of its waited-for children.
inline double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

inline double fileMegabytes(const std::filesystem::path& file)
{
    std::error_code error;
    const auto bytes = std::filesystem::file_size(file, error);
    return error ? 0 : static_cast<double>(bytes) / 1e6;
}

// Runs a peer tool through the tests' helper runner (an argument list, never
// a shell, and a time limit); true when it ran to a zero exit. Its CPU lands in
// RUSAGE_CHILDREN. Its standard output goes to `output` when given.
inline bool runTool(const QString& program, const QStringList& arguments, int timeoutMilliseconds, QByteArray* output = nullptr)
{
    const test::HelperRun run = test::runHelperProcess(program, arguments, QProcessEnvironment::systemEnvironment(), timeoutMilliseconds);
    if (output)
        *output = QByteArray::fromStdString(run.output);
    if (!run.succeeded)
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), run.error.c_str());
    return run.succeeded;
}

inline QString pathArgument(const std::filesystem::path& file)
{
    return QString::fromStdString(file.string());
}

// The 1-, 5- and 15-minute load averages, printed beside each figure: ratios
// against a peer move with the machine's load.
inline std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

inline double wallSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}
