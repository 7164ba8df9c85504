/*
 * Runs an image compression as a step of the workflow coordinator and later copies the stored
 * files out for the user. run() derives the step key from the input's digest and the options,
 * leases the step folder, and gives the coordinator a body that compresses and a check for stored
 * results. The body, verify() and publish() share one convention: the record's path list holds the
 * outputs in receipt order and then the receipt itself as its last entry.
 */
#include "workflow/ImageCompressionStep.h"

#include "KivoActions/Upload/Sha256.h"
#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Jobs/OutputNamer.h"
#include "Platform/CancelledError.h"
#include "workflow/CompressionReceipt.h"
#include "workflow/WorkflowCoordinator.h"
#include "workflow/WorkflowError.h"

#include <QtCore/QFile>

#include <nlohmann/json.hpp>

#include <cmath>

namespace kivo {

namespace ImageCompressionStep {

namespace fs = std::filesystem;
using Options = ImageCompressOptions;

namespace {

// A fixed word in the step key: where publish() later puts the files does not enter the key, so
// publishing to another folder does not call for a new compression.
constexpr const char* compressStepDestination = "private-image-output";

// Drops trailing slashes so that the leased path has one spelling: "/a/b//" becomes "/a/b", while
// a lone "/" stays.
std::string compressStepPath(const fs::path& path)
{
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::int64_t compressStepFileSize(const fs::path& file)
{
    std::error_code error;
    auto size = fs::file_size(file, error);
    if (error)
        throw fs::filesystem_error("cannot read the size", file, error);
    return std::int64_t(size);
}

// Works in a fresh UUID folder, so a retry never mixes its files with those of an earlier attempt.
// Whatever is thrown after the folder is made removes it again before passing on.
StepResult compressStepBody(const fs::path& stepFolder, const fs::path& input, const Options& options,
    const Compressor& compressor, const ProgressFunction& progress, const CancellationToken& token)
{
    const fs::path attempt = stepFolder / newUUIDText();
    fs::create_directories(attempt);
    try {
        CurrentTask::Binding binding(token);
        OperationRequest request { { FileItem(QUrl::fromLocalFile(QFile::decodeName(input.c_str()))) },
            QUrl::fromLocalFile(QFile::decodeName(attempt.c_str())) };
        JobResult result;
        // Cancellation can come as an exception or as a flag in the result; both leave here as
        // WorkflowCancelled, which keeps them apart from the database error used for failures.
        try {
            result = compressor ? compressor(request, progress) : ImageCompress(options).runResult(request, progress);
        } catch (const CancelledError&) {
            throw WorkflowCancelled();
        }
        if (result.cancelled)
            throw WorkflowCancelled();
        // One failed item fails the step, so no receipt is written for a partial result.
        if (!result.failures.empty())
            throw WorkflowError(WorkflowError::Case::database);

        CompressionReceipt receipt;
        receipt.message = result.message;
        StepResult stepResult;
        for (const QUrl& output : result.outputs) {
            const fs::path file = QFile::encodeName(output.toLocalFile()).toStdString();
            CompressionReceipt::Artifact artifact { file.string(), StepKey::inputDigest(file, token), compressStepFileSize(file) };
            stepResult.artifactPaths.push_back(artifact.path);
            stepResult.byteCount += artifact.bytes;
            // Moved last, because the two lines above still read its path and size.
            receipt.artifacts.push_back(std::move(artifact));
        }
        // Written once the outputs are hashed, and listed last, where verify() and publish() look
        // for it. Its own size is not part of byteCount.
        const fs::path receiptFile = attempt / CompressionReceipt::fileName;
        receipt.write(receiptFile);
        stepResult.artifactPaths.push_back(receiptFile.string());
        return stepResult;
    } catch (...) {
        // The error_code form keeps a failed clean-up from replacing the exception being rethrown.
        std::error_code ignored;
        fs::remove_all(attempt, ignored);
        throw;
    }
}

}

// Makes options that differ only in ignored fields hash alike: in preset mode, a percent of 40 and
// one of 80 both become 65, so they give the same step key.
Options normalizedOptions(const Options& options)
{
    Options normal = options;
    switch (options.mode) {
    case Options::Mode::preset:
        normal.percent = 65;
        normal.targetBytes = 500000;
        break;
    case Options::Mode::percent:
        normal.preset = Options::Preset::medium;
        // Below 10 the value is raised, so 4 and 10 share a key, while 40 stays 40.
        normal.percent = std::max(options.percent, 10.0);
        normal.targetBytes = 500000;
        break;
    case Options::Mode::targetSize:
        normal.percent = 65;
        break;
    }
    return normal;
}

std::string stepFolderName(const StepKey& key)
{
    return "compress-" + Sha256::hexOf(key.rowKey());
}

CompressedStep run(const fs::path& input, const Options& options, const fs::path& root, WorkflowCoordinator& coordinator,
    const std::string& workflowID, const std::string& stepID, const ProgressFunction& progress, const Compressor& compressor,
    TaskCancellation& task)
{
    ImageCompress::validate(options);
    const std::string inputDigest = StepKey::inputDigest(input, task.token());
    // The normalized options serve the key alone; the body compresses with the options as given. A
    // field may therefore be fixed in normalizedOptions() only if it has no effect in that mode,
    // or different results would share a key.
    const auto optionsJson = RecipeOptionsCoding::encode(normalizedOptions(options));
    StepKey key { workflowID, stepID, "image.compress", 1, inputDigest, Sha256::hexOf(optionsJson.data(), optionsJson.size()),
        std::string(compressStepDestination), 1 };
    const fs::path stepFolder = root / stepFolderName(key);
    // Taken before execute(), so the folder counts as in use before the body creates it and while
    // a stored result is being checked. If execute() throws, the lease ends with this call.
    auto lease = std::make_shared<ArtifactLease>(coordinator.store(), std::vector<std::string> { compressStepPath(stepFolder) });

    auto body = [stepFolder, input, options, compressor, progress](const WorkflowCoordinator::RenewHeartbeat&, const CancellationToken& token) {
        return compressStepBody(stepFolder, input, options, compressor, progress, token);
    };
    StepRecord record = coordinator.execute(key, input, StepRecovery::retryable(), verify, body, task);
    return { std::move(record), std::move(lease) };
}

// Errors count as a failed check instead of being thrown, so a missing or malformed receipt simply
// makes the stored result unusable.
bool verify(const StepRecord& record)
{
    if (!record.result || record.result->artifactPaths.empty())
        return false;
    const auto& paths = record.result->artifactPaths;
    try {
        CompressionReceipt receipt = CompressionReceipt::read(paths.back());
        // One path for each artifact and one for the receipt: three outputs need four paths.
        if (receipt.artifacts.size() + 1 != paths.size())
            return false;
        for (std::size_t i = 0; i < receipt.artifacts.size(); ++i) {
            const auto& artifact = receipt.artifacts[i];
            if (artifact.path != paths[i])
                return false;
            std::error_code error;
            auto size = fs::file_size(artifact.path, error);
            // The size is compared before the hash, so a file of the wrong length is turned down
            // without being read through.
            if (error || std::int64_t(size) != artifact.bytes || StepKey::inputDigest(artifact.path) != artifact.hash)
                return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

JobResult publish(const StepRecord& record, const QUrl& source, const std::optional<QUrl>& destination)
{
    if (record.state == StepState::cancelled)
        throw WorkflowCancelled();
    if (record.state != StepState::succeeded || !record.result || record.result->artifactPaths.empty())
        throw WorkflowError(WorkflowError::Case::database);
    CompressionReceipt receipt = CompressionReceipt::read(record.result->artifactPaths.back());
    std::vector<QUrl> placed;
    for (const auto& artifact : receipt.artifacts) {
        const fs::path from(artifact.path);
        // The placer gets a copy from a temporary folder, so the stored artifact stays where it is
        // and the same record can be published again.
        const fs::path folder = fs::temp_directory_path() / ("kivo-compress-publish-" + newUUIDText());
        fs::create_directories(folder);
        try {
            const fs::path copy = folder / from.filename();
            fs::copy_file(from, copy);
            // extension() includes the dot, which is cut off for the naming: ".jpg" becomes "jpg",
            // and a name without an extension stays empty.
            std::string extension = from.extension().string();
            if (!extension.empty())
                extension.erase(0, 1);
            OutputNamer::Naming naming { extension, std::nullopt, destination };
            placed.push_back(OutputPlacer::place(QUrl::fromLocalFile(QFile::decodeName(copy.c_str())), source, naming));
        } catch (...) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
            throw;
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    JobResult::Fields fields;
    fields.outputs = placed;
    // Counted in source items, not files: one source makes a total of 1 however many outputs it
    // gave.
    fields.total = 1;
    fields.message = receipt.message;
    fields.successfulItemCount = 1;
    return JobResult::make(std::move(fields));
}

}

}
