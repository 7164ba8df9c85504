/*
 * Estimates how many of the calling thread's permitted cores other programs leave free, from two
 * readings of the kernel's counters. Construction takes the first reading of /proc/stat and of
 * this process's own processor time; freeCoresSinceStart takes the second and passes the
 * differences to freeCores. parse adds up the lines of the permitted cores, and a reading that
 * lacks one of them gives no figure at all rather than a partial one.
 */
#include "KivoVesk/Recording/CoreLoadWindow.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace kivo {

namespace {

// A pid of 0 asks for the calling thread's own affinity. An empty list means the call failed, and
// readTimes then yields nothing.
std::vector<int> callingThreadCores()
{
    std::vector<int> cores;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) != 0)
        return cores;
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &set))
            cores.push_back(core);
    return cores;
}

// This process's processor time so far, all its threads.
double processCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::optional<CoreLoadWindow::Times> readTimes(const std::vector<int>& cores)
{
    if (cores.empty())
        return std::nullopt;
    std::ifstream file("/proc/stat");
    if (!file)
        return std::nullopt;
    // Read to the end of the stream, since files under /proc do not report their real size
    // beforehand.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return CoreLoadWindow::parse(text, cores);
}

// One core's line, "cpuN user nice system idle iowait irq softirq steal guest guest_nice".
std::optional<CoreLoadWindow::Times> coreLine(std::string_view line)
{
    // The values start after the first space, so the core's name is skipped. A line "cpu0 100 0 50
    // 800 50 0 0 0" gives a total of 1000, of which 800 + 50 are free and 150 busy.
    std::vector<std::uint64_t> fields;
    std::size_t at = line.find(' ');
    while (at != std::string_view::npos && at < line.size()) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos)
            break;
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(line.data() + at, line.data() + line.size(), value);
        if (error != std::errc())
            return std::nullopt;
        fields.push_back(value);
        at = static_cast<std::size_t>(end - line.data());
    }
    // Idle and iowait are the least every kernel since 2.6 writes.
    if (fields.size() < 5)
        return std::nullopt;
    // A guest's time is also in user and nice: counting it again would make
    // a virtual machine's host look busier than it is.
    const std::size_t counted = std::min<std::size_t>(fields.size(), 8);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < counted; ++i)
        total += fields[i];
    const std::uint64_t free = fields[3] + fields[4];
    return CoreLoadWindow::Times { total - free, total };
}

}

std::optional<CoreLoadWindow::Times> CoreLoadWindow::parse(std::string_view statistics, const std::vector<int>& cores)
{
    if (cores.empty())
        return std::nullopt;
    // One mark for each entry of cores. A core listed twice would mark only its first entry, so
    // the list must hold no duplicates or parse returns nothing.
    std::vector<bool> seen(cores.size(), false);
    Times sum;
    std::size_t start = 0;
    while (start < statistics.size()) {
        std::size_t end = statistics.find('\n', start);
        if (end == std::string_view::npos)
            end = statistics.size();
        const std::string_view line = statistics.substr(start, end - start);
        start = end + 1;
        // "cpu " is the sum of all cores; a core's line has its number.
        if (line.size() < 4 || line.substr(0, 3) != "cpu" || line[3] < '0' || line[3] > '9')
            continue;
        int core = -1;
        const auto [numberEnd, error] = std::from_chars(line.data() + 3, line.data() + line.size(), core);
        if (error != std::errc() || numberEnd == line.data() + line.size() || *numberEnd != ' ')
            continue;
        const auto listed = std::find(cores.begin(), cores.end(), core);
        if (listed == cores.end())
            continue;
        const auto times = coreLine(line);
        // A listed core's line that cannot be read spoils the whole sum; lines of other cores were
        // passed over before this.
        if (!times)
            return std::nullopt;
        seen[static_cast<std::size_t>(listed - cores.begin())] = true;
        sum.busy += times->busy;
        sum.total += times->total;
    }
    // A core without a line (one taken offline, say) would make this sum cover other cores than an
    // earlier one, and their difference would mean nothing.
    if (std::find(seen.begin(), seen.end(), false) != seen.end())
        return std::nullopt;
    return sum;
}

int CoreLoadWindow::callingThreadCoreCount()
{
    // At least 1, also when the affinity could not be read, so callers can divide by it.
    return std::max(1, static_cast<int>(callingThreadCores().size()));
}

// Example with 4 cores: the total grows by 400 ticks, 250 of them busy and 150 of those this
// process's own. That leaves 250 ticks, others took 100 of them, and the result is 4 * (1 - 100 /
// 250) = 2.4 free cores.
std::optional<double> CoreLoadWindow::freeCores(Times before, Times after, int coreCount, std::uint64_t ownTicks)
{
    // The counters are unsigned, so one that went backwards would wrap to a huge difference below.
    if (after.total <= before.total || after.busy < before.busy || coreCount <= 0)
        return std::nullopt;
    // Of the time this process left, the share other programs took: beside
    // programs that keep the cores busy, the cores are full however much of
    // them the set-up itself got.
    const std::uint64_t busy = after.busy - before.busy;
    // The process's own time comes from a different clock than the busy ticks and may come out
    // larger; the cap keeps busy - own from wrapping.
    const std::uint64_t own = std::min(busy, ownTicks);
    const double left = static_cast<double>(after.total - before.total - std::min(after.total - before.total, own));
    // This process used the whole stretch itself, so nothing shows other programs wanting a core.
    if (left <= 0)
        return static_cast<double>(coreCount);
    const double others = std::min(left, static_cast<double>(busy - own));
    return coreCount * (1.0 - others / left);
}

// Members are initialised in the order the class declares them, whatever the order here: m_cores
// must be declared before m_start, which reads it.
CoreLoadWindow::CoreLoadWindow()
    : m_cores(callingThreadCores())
    , m_start(readTimes(m_cores))
    , m_ownSeconds(processCpuSeconds())
    , m_startedAt(std::chrono::steady_clock::now())
{
}

std::optional<double> CoreLoadWindow::freeCoresSinceStart(std::chrono::milliseconds shortest) const
{
    // Too short a stretch holds few clock ticks, and a ratio of so few would be coarse.
    if (!m_start || std::chrono::steady_clock::now() - m_startedAt < shortest)
        return std::nullopt;
    const double ownSeconds = processCpuSeconds() - m_ownSeconds;
    const auto now = readTimes(m_cores);
    if (!now)
        return std::nullopt;
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    // Turns seconds into the unit of /proc/stat: at 100 ticks a second, 0.5 seconds become 50
    // ticks. The same 100 stands in when sysconf gives no usable rate.
    const auto ownTicks = static_cast<std::uint64_t>(std::max(0.0, ownSeconds * static_cast<double>(ticksPerSecond > 0 ? ticksPerSecond : 100)));
    return freeCores(*m_start, *now, coreCount(), ownTicks);
}

std::optional<double> CoreLoadWindow::freeCoresOverAtLeast(std::chrono::milliseconds shortest) const
{
    // Blocks the calling thread only for what remains of the stretch, and not at all once it has
    // passed; the length check in freeCoresSinceStart is then met.
    std::this_thread::sleep_until(m_startedAt + shortest);
    return freeCoresSinceStart(shortest);
}

}
