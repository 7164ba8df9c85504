#pragma once

#include "KivoCore/FileKind.h"
#include "KivoCore/Jobs/JobResult.h"
#include "KivoCore/Jobs/OperationDescriptor.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

// The status lines of running and finished jobs, and two small helpers for
// progress displays. Pure functions of their arguments and the string table.
class ProgressPresentation {
public:
    // The imperative, present-tense and past-tense phrases of an operation.
    struct Phrases {
        std::string base;
        std::string present;
        std::string past;
        bool operator==(const Phrases&) const = default;
    };

    static Phrases phrases(const OperationDescriptor& operation);
    // "3 images", "1 files": the count with the noun of the kind (files for none).
    static std::string itemCountText(int count, std::optional<FileKind> kind);
    // The job title: running without a result, finished, failed or the result's own message with one.
    static std::string title(const OperationDescriptor& operation, int count, std::optional<FileKind> itemKind,
        const std::optional<JobResult>& result);
    // The count-weighted mean of fractions clamped to 0...1; 0 without weight.
    static double weightedProgress(const std::vector<std::pair<double, int>>& fractionsAndWeights);
    // Seconds left of the short window a quick job keeps after it completed.
    static std::optional<double> remainingCompletionTime(std::chrono::system_clock::time_point startedAt,
        std::optional<std::chrono::system_clock::time_point> completedAt, std::chrono::system_clock::time_point now,
        bool extended, const std::optional<std::string>& operationID);
    static bool allows(bool allowed, bool blockedBy) { return allowed || !blockedBy; }
};

}
