/*
 * Times one picture's work: the constructor notes the wall clock and the calling thread's usage,
 * and addPicture adds the differences to a profile. Both must run on the same thread, because the
 * usage figures belong to whichever thread asks.
 */
#include "KivoVesk/Recording/RecordingEncodeProfile.h"

#include "KivoVesk/Recording/CallingThreadUsage.h"

#include <algorithm>

namespace kivo {

RecordingEncodeStopwatch::RecordingEncodeStopwatch()
    : m_start(std::chrono::steady_clock::now())
{
    const CallingThreadUsage usage = CallingThreadUsage::now();
    m_cpuStart = usage.cpuSeconds;
    m_waitsStart = usage.waits;
    m_preemptionsStart = usage.preemptions;
}

void RecordingEncodeStopwatch::addPicture(RecordingEncodeProfile& profile) const
{
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    const CallingThreadUsage usage = CallingThreadUsage::now();
    ++profile.pictures;
    profile.encodeSeconds += wall;
    profile.longestEncodeSeconds = std::max(profile.longestEncodeSeconds, wall);
    // A negative difference counts as zero, so the profile's totals never shrink.
    profile.encodeCpuSeconds += std::max(0.0, usage.cpuSeconds - m_cpuStart);
    profile.waits += std::max(0L, usage.waits - m_waitsStart);
    profile.preemptions += std::max(0L, usage.preemptions - m_preemptionsStart);
}

}
