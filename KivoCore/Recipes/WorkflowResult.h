#pragma once

#include "KivoCore/Jobs/JobResult.h"

#include <optional>
#include <string>
#include <vector>

namespace kivo {

// What a workflow run hands back to the job center: its job result, the text
// it produced for the user, and the file-system changes it made (for undo and
// for those who follow moved items).
struct WorkflowResult {
    JobResult jobResult;
    std::optional<std::string> text;
    std::vector<LocalEffect> effects;

    // The result of a job, with the job's own text and effects.
    static WorkflowResult of(JobResult result)
    {
        WorkflowResult workflow { std::move(result), std::nullopt, {} };
        workflow.text = workflow.jobResult.text;
        workflow.effects = workflow.jobResult.effects;
        return workflow;
    }
    bool operator==(const WorkflowResult&) const = default;
};

}
