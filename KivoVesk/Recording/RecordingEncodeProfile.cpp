#include "KivoVesk/Recording/RecordingEncodeProfile.h"

#include <algorithm>

#include <sys/resource.h>

namespace kivo {

namespace {

struct EncodeThreadUsage {
    double cpuSeconds = 0;
    long waits = 0;
    long preemptions = 0;
};

EncodeThreadUsage encodeThreadUsage()
{
    rusage usage {};
    if (getrusage(RUSAGE_THREAD, &usage) != 0)
        return {};
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return { cpu, usage.ru_nvcsw, usage.ru_nivcsw };
}

}

RecordingEncodeStopwatch::RecordingEncodeStopwatch()
    : m_start(std::chrono::steady_clock::now())
{
    const EncodeThreadUsage usage = encodeThreadUsage();
    m_cpuStart = usage.cpuSeconds;
    m_waitsStart = usage.waits;
    m_preemptionsStart = usage.preemptions;
}

void RecordingEncodeStopwatch::addPicture(RecordingEncodeProfile& profile) const
{
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    const EncodeThreadUsage usage = encodeThreadUsage();
    ++profile.pictures;
    profile.encodeSeconds += wall;
    profile.longestEncodeSeconds = std::max(profile.longestEncodeSeconds, wall);
    profile.encodeCpuSeconds += std::max(0.0, usage.cpuSeconds - m_cpuStart);
    profile.waits += std::max(0L, usage.waits - m_waitsStart);
    profile.preemptions += std::max(0L, usage.preemptions - m_preemptionsStart);
}

}
