/*
 * Keeps one process-wide start time in an atomic, and logs each stage as the time passed since
 * then; a new request overwrites the start for everyone.
 */
#include "KivoVeskApp/CaptureFlow/CaptureFlowLog.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

namespace kivo {

namespace {

std::atomic<std::int64_t>& captureFlowStartNanoseconds()
{
    static std::atomic<std::int64_t> start { 0 };
    return start;
}

std::int64_t captureFlowNowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string captureFlowMilliseconds(std::int64_t nanoseconds)
{
    char text[32];
    // One decimal is kept: 12,345,678 nanoseconds becomes "12.3".
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(nanoseconds) / 1e6);
    return text;
}

}

void captureFlowRequestStarted()
{
    captureFlowStartNanoseconds() = captureFlowNowNanoseconds();
}

void captureFlowStage(std::string_view stage)
{
    const std::int64_t now = captureFlowNowNanoseconds();
    // Before the first request the start is 0, so both figures are the same.
    captureFlowLog().debug(std::string(stage) + " after=" + captureFlowMilliseconds(now - captureFlowStartNanoseconds())
        + "ms steady=" + captureFlowMilliseconds(now) + "ms");
}

}
