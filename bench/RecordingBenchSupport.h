#pragma once

// Shared by the recording benchmarks.

#include <sys/resource.h>

#include <chrono>
#include <filesystem>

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

inline double wallSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}
