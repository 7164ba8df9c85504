#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include <unistd.h>

namespace kivo::test {

// A thread's CPU and the time it waited ready to run (for a core), in ms, as
// the kernel's schedstat file keeps them; nothing where it keeps none.
inline std::pair<double, double> threadCoreTimes(const std::filesystem::path& schedstat)
{
    unsigned long long ran = 0, queued = 0;
    std::FILE* stat = std::fopen(schedstat.c_str(), "r");
    if (!stat)
        return {};
    const bool read = std::fscanf(stat, "%llu %llu", &ran, &queued) == 2;
    std::fclose(stat);
    return read ? std::pair(ran / 1e6, queued / 1e6) : std::pair(0.0, 0.0);
}

// The same summed over a process's threads (this one's unless given), the
// main thread's left out where asked.
inline std::pair<double, double> processCoreTimes(bool withMainThread = true, pid_t process = ::getpid())
{
    const std::string mainThread = std::to_string(process);
    std::pair<double, double> total;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(std::filesystem::path("/proc") / mainThread / "task", error)) {
        if (!withMainThread && task.path().filename() == mainThread)
            continue;
        const auto times = threadCoreTimes(task.path() / "schedstat");
        total.first += times.first;
        total.second += times.second;
    }
    return total;
}

}
