#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kivo {

// How much of the processor cores a thread may run on other programs use
// over a stretch of time: read from the system's per-core time counters at
// the stretch's start and end, less this process's own time. A recording
// weighs it over its own set-up, just before its encoder opens, to start on a
// preset the cores have room for; the set-up's own work does not count.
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
    // `coreCount` cores, `ownTicks` of their busy time this process's own:
    // of the time this process left, the share other programs left idle,
    // in cores (0 when they took all of it, coreCount when none). None
    // when no time passed between them.
    static std::optional<double> freeCores(Times before, Times after, int coreCount, std::uint64_t ownTicks = 0);

    // Starts the stretch now, on the cores the calling thread may run on.
    CoreLoadWindow();

    int coreCount() const { return static_cast<int>(m_cores.size()); }
    // The cores the calling thread may run on (at least one).
    static int callingThreadCoreCount();
    // The cores free since the start. None when the stretch was shorter
    // than `shortest` (the counters step a hundred times a second: over a
    // few steps they say little, and a recording's start does not wait for
    // more) or the counters cannot be read.
    std::optional<double> freeCoresSinceStart(std::chrono::milliseconds shortest) const;
    // The cores free over a stretch of at least `shortest` from the start:
    // when less has passed, waits out the rest first. A recording opened
    // quickly (its encoders and display already known from one before) is
    // judged on the machine as it starts like the first one. None when the
    // counters cannot be read.
    std::optional<double> freeCoresOverAtLeast(std::chrono::milliseconds shortest) const;

private:
    std::vector<int> m_cores;
    std::optional<Times> m_start;
    double m_ownSeconds = 0;
    std::chrono::steady_clock::time_point m_startedAt;
};

}
