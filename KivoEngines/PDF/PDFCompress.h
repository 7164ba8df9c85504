#pragma once

#include "KivoEngines/PDF/PDFOptionlessOperation.h"

#include <filesystem>
#include <optional>

namespace kivo {

// Rewrites each PDF with its images brought down to 144 dpi and JPEG 70%
// (Ghostscript's PDF writer) and keeps the copy, named "<name> (compressed)",
// only when it is smaller than the original.
class PDFCompress : public PDFOptionlessOperation {
public:
    OperationDescriptor descriptor() const override;
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;
    JobResult runResult(const OperationRequest& request, const ProgressFunction& progress) override;
    std::string recipeSummary() const override;
    // Each PDF is a request of its own to the job runner: the job's message
    // counts what all of them did.
    std::optional<std::string> jobMessage(const JobResult& job) const override;

    // Where Ghostscript is looked for; tests point it elsewhere.
    static std::filesystem::path ghostscriptPath();

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<PDFCompress>(*this); }

private:
    // What was compressed and what was already as small as it gets; none when nothing was left.
    static std::optional<std::string> compressMessage(std::int64_t compressed, std::int64_t alreadyOptimized);
    static std::optional<QUrl> compressDocument(const std::filesystem::path& pdf, const std::optional<QUrl>& outputDirectory);
};

}
