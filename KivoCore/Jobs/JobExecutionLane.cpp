/*
 * Sorts operations into lanes by their id and caps how many jobs each lane runs at once.
 */
#include "KivoCore/Jobs/JobExecutionLane.h"

#include <algorithm>

namespace kivo {

JobExecutionLane jobExecutionLane(const OperationDescriptor& operation)
{
    if (operation.id.starts_with("video."))
        return JobExecutionLane::video;
    if (operation.id == "action.upload" || operation.id == "action.filebin")
        return JobExecutionLane::network;
    return JobExecutionLane::local;
}

int concurrencyLimit(JobExecutionLane lane, int activeProcessorCount)
{
    switch (lane) {
    // Integer division comes first: 2 processors give 0, raised to 1; 8 give 2; 16 give 4, cut to
    // 2.
    case JobExecutionLane::local: return std::clamp(activeProcessorCount / 4, 1, 2);
    case JobExecutionLane::video: return 1;
    case JobExecutionLane::network: return 2;
    }
    return 1;
}

}
