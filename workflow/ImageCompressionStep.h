#pragma once

#include "KivoCore/Jobs/FileOperation.h"
#include "KivoEngines/Image/ImageCompress.h"
#include "workflow/ArtifactLease.h"
#include "workflow/StepRecord.h"

#include <QtCore/QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kivo {

class TaskCancellation;
class WorkflowCoordinator;

// A compression step's record and the lease that keeps its folder alive for
// as long as the value (or a copy) is held.
struct CompressedStep {
    StepRecord record;
    std::shared_ptr<ArtifactLease> lease;
    friend bool operator==(const CompressedStep& a, const CompressedStep& b) { return a.record == b.record; }
};

// Image compression as an idempotent step of the shared workflow store: one
// input content, one set of options (as they compress) and one workflow step
// compress once across every process of the family; later calls get the
// stored files after a size and hash check, and run again when that fails.
// The files stay in "<root>/compress-<hash of the step key>/<attempt UUID>/"
// beside receipt.json until publishCompressedStep copies them out.
namespace ImageCompressionStep {

using Compressor = std::function<JobResult(const OperationRequest&, const ProgressFunction&)>;

// The fields the mode does not use set to fixed values (percent raised to 10).
ImageCompressOptions normalizedOptions(const ImageCompressOptions& options);
// "compress-" and the hex SHA-256 of the step key's row key.
std::string stepFolderName(const StepKey& key);

// Throws RecipeError for invalid options (before the input is read), the input
// digest's errors, the store's and the coordinator's errors. A step that ended
// without success before is handed back as it is, not run again.
CompressedStep run(const std::filesystem::path& input, const ImageCompressOptions& options, const std::filesystem::path& root,
    WorkflowCoordinator& coordinator, const std::string& workflowID, const std::string& stepID,
    const ProgressFunction& progress, const Compressor& compressor, TaskCancellation& task);

// Whether a stored record's files are still the ones its receipt lists.
bool verify(const StepRecord& record);

// Copies the step's files out under the source's name (numbered when taken),
// in `destination` or beside the source. Throws WorkflowCancelled for a
// cancelled step, WorkflowError(database) for one that did not succeed.
JobResult publish(const StepRecord& record, const QUrl& source, const std::optional<QUrl>& destination);

}

}
