#pragma once

#include <sys/resource.h>

namespace kivo {

// The calling thread's own counts of its time on a core and of what took it
// off one, for the recording's figures of where its time went: taken before
// and after a stretch, their difference is that stretch's.
struct CallingThreadUsage {
    double cpuSeconds = 0;
    long waits = 0; // gave its core up: a reply, a lock, a sleep
    long preemptions = 0;
    long pageFaults = 0;

    // Zero where the system does not say.
    static CallingThreadUsage now()
    {
        rusage usage {};
        if (::getrusage(RUSAGE_THREAD, &usage) != 0)
            return {};
        const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        return { cpu, usage.ru_nvcsw, usage.ru_nivcsw, usage.ru_minflt + usage.ru_majflt };
    }

    CallingThreadUsage operator-(const CallingThreadUsage& before) const
    {
        return { cpuSeconds - before.cpuSeconds, waits - before.waits, preemptions - before.preemptions, pageFaults - before.pageFaults };
    }
};

}
