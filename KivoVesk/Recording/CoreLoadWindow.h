#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kivo {

// How much of the processor cores a thread may run on other programs use
// over a stretch of time: read from the system's per-core time counters at
// the stretch's start and end. A recording weighs it just before its encoder
// opens, to start on a preset the cores have room for.
class CoreLoadWindow {
public:
    // Time counters summed over some cores, in the system's ticks.
    struct Times {
        std::uint64_t busy = 0;
        std::uint64_t total = 0;
    };

    // Sums the listed cores' lines of the system's statistics text. Idle and
    // waiting for a disk count as free; time the hypervisor gave to other
    // machines counts as busy (the cores were not ours then). None when a
    // core's line is missing or unreadable.
    static std::optional<Times> parse(std::string_view statistics, const std::vector<int>& cores);
    // The cores that were free over the stretch between two readings of
    // `coreCount` cores: 0 when they were all busy, coreCount when all idle.
    // None when no time passed between them.
    static std::optional<double> freeCores(Times before, Times after, int coreCount);

    // Starts the stretch now, on the cores the calling thread may run on.
    CoreLoadWindow();

    int coreCount() const { return static_cast<int>(m_cores.size()); }
    // The cores free since the start, the stretch made at least `shortest`
    // long (waiting for the rest): over a shorter one the counters, which
    // step a hundred times a second, say little. None when the counters
    // cannot be read.
    std::optional<double> freeCoresSinceStart(std::chrono::milliseconds shortest);

private:
    std::vector<int> m_cores;
    std::optional<Times> m_start;
    std::chrono::steady_clock::time_point m_startedAt;
};

}
