#pragma once

// Shared by the recording benchmarks.

#include "testsupport/HelperProcess.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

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

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// One whole process's cost as the kernel counts it at its end (wait4): its own
// CPU and that of the children it waited for, and the largest resident set
// among them, so a tool that hands its work to a child is charged for it.
struct ProcessRun {
    bool succeeded = false;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double peakMegabytes = 0;
    std::string output; // its standard output
};

// Runs a program (an argument list, never a shell) in `directory` when given,
// with a time limit; its standard error goes to this process's. It is started
// through GNU time, which reports its peak memory: a process started straight
// from this one (vfork, then exec) is charged this process's resident set
// as its peak when that is the larger, and this one is tens of megabytes.
inline ProcessRun measureProcess(const std::string& program, const std::vector<std::string>& arguments, int timeoutMilliseconds,
    const std::filesystem::path& directory = {})
{
    ProcessRun run;
    char peakFile[] = "/tmp/kivo-bench-peak-XXXXXX";
    const int peakDescriptor = ::mkstemp(peakFile);
    if (peakDescriptor < 0)
        return run;
    ::close(peakDescriptor);
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    // Nothing to read: ffmpeg takes what comes on its input as keys ("q" ends it).
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<std::string> words { "/usr/bin/time", "-f", "%M", "-o", peakFile, program };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const auto started = std::chrono::steady_clock::now();
    pid_t child = 0;
    // Its own process group, so a time limit ends the program GNU time waits for too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        std::remove(peakFile);
        std::fprintf(stderr, "%s: could not be started (GNU time: /usr/bin/time)\n", program.c_str());
        return run;
    }
    const auto deadline = started + std::chrono::milliseconds(timeoutMilliseconds);
    bool timedOut = false;
    for (char buffer[65536];;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd readable { pipeEnds[0], POLLIN, 0 };
        if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) == 0) {
            timedOut = true;
            ::kill(-child, SIGKILL);
            break;
        }
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    rusage usage {};
    ::wait4(child, &status, 0, &usage);
    run.wallSeconds = wallSince(started);
    run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    // The last line GNU time wrote: the peak in KiB (a line before it tells a non-zero exit).
    std::ifstream peak(peakFile);
    for (std::string line; std::getline(peak, line);)
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line.front())))
            run.peakMegabytes = std::atof(line.c_str()) / 1024;
    std::remove(peakFile);
    run.succeeded = !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.succeeded)
        std::fprintf(stderr, "%s: %s\n", program.c_str(), timedOut ? "timed out" : "failed");
    return run;
}

// What a movie holds, as ffprobe reads it: each stream's type, codec and
// picture size, and the duration to a tenth of a second; two movies that
// hold the same work read the same.
inline std::string movieSummary(const std::filesystem::path& movie)
{
    const ProcessRun probe = measureProcess("ffprobe",
        { "-v", "error", "-show_entries", "stream=codec_type,codec_name,width,height:format=duration", "-of", "csv=p=0", movie.string() }, 60'000);
    std::string summary;
    std::size_t from = 0;
    while (from < probe.output.size()) {
        std::size_t to = probe.output.find('\n', from);
        if (to == std::string::npos)
            to = probe.output.size();
        std::string line = probe.output.substr(from, to - from);
        from = to + 1;
        while (!line.empty() && (line.back() == ',' || line.back() == '\r'))
            line.pop_back();
        if (line.empty())
            continue;
        if (line.find(',') == std::string::npos) { // the duration
            char rounded[32];
            std::snprintf(rounded, sizeof rounded, "%.1f s", std::atof(line.c_str()));
            line = rounded;
        }
        summary += (summary.empty() ? "" : "; ") + line;
    }
    return summary.empty() ? "unreadable" : summary;
}

}
