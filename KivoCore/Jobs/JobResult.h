#pragma once

#include "KivoCore/FileItem.h"
#include "KivoCore/Jobs/LocalEffect.h"

#include <QtCore/QUrl>

#include <optional>
#include <string>
#include <vector>

namespace kivo {

// One run of an operation: its items and, for file-producing operations, the
// folder its outputs must go to.
struct OperationRequest {
    std::vector<FileItem> items;
    std::optional<QUrl> outputDirectory;
};

struct JobFailure {
    std::string fileName;
    std::string message;
    bool operator==(const JobFailure&) const = default;
};

// The one outcome record of a job, whatever ran.
struct JobResult {
    std::vector<QUrl> outputs;
    std::vector<QUrl> successfulFiles;
    std::vector<JobFailure> failures;
    int total = 0;
    bool usedFallback = false;
    std::optional<std::string> message;
    bool cancelled = false;
    std::optional<std::string> uploadedBucket;
    std::optional<std::string> text;
    std::vector<LocalEffect> effects;
    int successfulItemCount = 0;

    // What is not given is derived: the successful files are the outputs, and
    // the successful count is what did not fail (none when cancelled). Values
    // that are given are kept as they are. Every field has its default written
    // out: callers name only the fields they give (designated initialisers).
    struct Fields {
        std::vector<QUrl> outputs {};
        std::vector<JobFailure> failures {};
        int total = 0;
        bool usedFallback = false;
        std::optional<std::string> message {};
        bool cancelled = false;
        std::optional<std::string> uploadedBucket {};
        std::optional<std::string> text {};
        std::vector<LocalEffect> effects {};
        std::optional<int> successfulItemCount {};
        std::optional<std::vector<QUrl>> successfulFiles {};
    };
    static JobResult make(Fields fields);

    bool operator==(const JobResult&) const = default;
};

}
