#pragma once

#include "KivoCore/Jobs/OperationDescriptor.h"

#include <array>

namespace kivo {

// The job center's lanes: video work, network transfers, and everything local.
enum class JobExecutionLane { local, video, network };

inline constexpr std::array<JobExecutionLane, 3> allJobExecutionLanes {
    JobExecutionLane::local, JobExecutionLane::video, JobExecutionLane::network,
};

// "video.*" is video; "action.upload" and "action.filebin" are network; the rest local.
JobExecutionLane jobExecutionLane(const OperationDescriptor& operation);
// Jobs of the lane that may run at once: local a quarter of the processors,
// between 1 and 2; video 1; network 2.
int concurrencyLimit(JobExecutionLane lane, int activeProcessorCount);

}
