#include "KivoEngines/PDF/PDFCompress.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Jobs/OutputNamer.h"
#include "KivoEngines/EngineFileWrite.h"
#include "KivoEngines/EngineStringFormat.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/EngineToolProcess.h"
#include "KivoEngines/EngineWorkFolder.h"
#include "KivoEngines/PDF/PDFDocumentLoading.h"
#include "KivoEngines/PDF/PDFToolError.h"
#include "Platform/CancelledError.h"

#include <cstdlib>
#include <unistd.h>

namespace kivo {

namespace {

// Ghostscript gets a minute per 10 MB of input, and at least ten minutes.
// KIVO_GHOSTSCRIPT_SECONDS sets another limit (a test of the limit gives it a second).
std::chrono::milliseconds pdfCompressTimeLimit(std::int64_t bytes)
{
    if (const char* seconds = std::getenv("KIVO_GHOSTSCRIPT_SECONDS"); seconds && std::atoi(seconds) > 0)
        return std::chrono::seconds(std::atoi(seconds));
    return std::chrono::milliseconds(std::max<std::int64_t>(600'000, bytes / (10 << 20) * 60'000));
}

std::vector<std::string> pdfCompressArguments(const std::filesystem::path& input, const std::filesystem::path& output)
{
    return {
        "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.5",
        "-dDownsampleColorImages=true", "-dColorImageResolution=144", "-dColorImageDownsampleThreshold=1.0",
        "-dColorImageDownsampleType=/Bicubic",
        "-dDownsampleGrayImages=true", "-dGrayImageResolution=144", "-dGrayImageDownsampleThreshold=1.0",
        "-dGrayImageDownsampleType=/Bicubic",
        "-dDownsampleMonoImages=true", "-dMonoImageResolution=144",
        "-dAutoFilterColorImages=false", "-dColorImageFilter=/DCTEncode",
        "-dAutoFilterGrayImages=false", "-dGrayImageFilter=/DCTEncode",
        "-sOutputFile=" + output.string(),
        // A quality factor of 0.76 is JPEG quality 70 in the writer's scale.
        "-c", "<< /ColorImageDict << /QFactor 0.76 /Blend 1 /HSamples [2 1 1 2] /VSamples [2 1 1 2] >> "
              "/GrayImageDict << /QFactor 0.76 /Blend 1 /HSamples [2 1 1 2] /VSamples [2 1 1 2] >> >> setdistillerparams",
        "-f", input.string(),
    };
}


}

std::filesystem::path PDFCompress::ghostscriptPath()
{
    if (const char* overridden = std::getenv("KIVO_GHOSTSCRIPT"))
        return overridden;
    return findEngineTool({ "/usr/bin/gs", "/usr/local/bin/gs" });
}

OperationDescriptor PDFCompress::descriptor() const
{
    return { "pdf.compress", OperationKind::tool, engineString("COMPRESS"), std::string("arrow.down.right.and.arrow.up.left"),
        true, false, false, true, true };
}

std::string PDFCompress::recipeSummary() const
{
    return engineString("Compress PDF \u00B7 Reduce File Size \u00B7 144 DPI \u00B7 JPEG 70%");
}

std::vector<QUrl> PDFCompress::run(const OperationRequest& request, const ProgressFunction& progress)
{
    return runResult(request, progress).outputs;
}

JobResult PDFCompress::runResult(const OperationRequest& request, const ProgressFunction& progress)
{
    std::vector<QUrl> outputs;
    std::int64_t alreadyOptimized = 0;
    const std::size_t count = request.items.size();
    for (std::size_t index = 0; index < count; ++index) {
        if (const std::optional<QUrl> placed = compressDocument(engineLocalPath(request.items[index].url), request.outputDirectory))
            outputs.push_back(*placed);
        else
            ++alreadyOptimized;
        if (progress)
            progress(double(index + 1) / double(count));
    }
    const std::optional<std::string> message = compressMessage(std::int64_t(outputs.size()), alreadyOptimized);
    return JobResult::make({ .outputs = outputs, .total = int(count), .message = message });
}

std::optional<std::string> PDFCompress::jobMessage(const JobResult& job) const
{
    const std::int64_t compressed = std::int64_t(job.outputs.size());
    return compressMessage(compressed, std::max<std::int64_t>(0, job.successfulItemCount - compressed));
}

std::optional<std::string> PDFCompress::compressMessage(std::int64_t compressed, std::int64_t alreadyOptimized)
{
    // Compressing some and leaving others says both, not only what was left.
    if (alreadyOptimized > 0 && compressed > 0)
        return engineStringCounted("Compressed %lld PDFs", compressed) + " \u00B7 " + engineStringCounted("%lld already optimized", alreadyOptimized);
    if (alreadyOptimized == 1)
        return engineString("Already optimized");
    if (alreadyOptimized > 1)
        return engineStringCounted("Already optimized: %lld PDFs", alreadyOptimized);
    return std::nullopt;
}

std::optional<QUrl> PDFCompress::compressDocument(const std::filesystem::path& pdf, const std::optional<QUrl>& outputDirectory)
{
    CurrentTask::checkCancellation();
    const LoadedPDF loaded = loadPDFDocument(pdf);
    const std::filesystem::path ghostscript = ghostscriptPath();
    if (ghostscript.empty() || ::access(ghostscript.c_str(), X_OK) != 0)
        throw PDFToolError::compressionFilterUnavailable();

    // Ghostscript works on a private copy of exactly the bytes that were
    // checked, so a file changed or swapped meanwhile is never what it reads.
    // Its output has a made-up name, as a "%" in the user's would be a page
    // number to it; a full disk met by either names the compressed PDF.
    const OutputNamer::Naming naming { std::string("pdf"), std::string("compressed"), outputDirectory };
    const EngineWorkFolder work(engineFileUrl(pdf), naming);
    const std::filesystem::path input = work.path() / "input.pdf";
    const std::filesystem::path output = work.newFile("pdf");
    work.writeFile(input, std::string_view(loaded.bytes.constData(), std::size_t(loaded.bytes.size())));
    try {
        runEngineTool({ ghostscript, pdfCompressArguments(input, output), work.path(), pdfCompressTimeLimit(loaded.bytes.size()) });
    } catch (const EngineToolError& error) {
        if (error.errorCase() == EngineToolError::Case::notStarted)
            throw PDFToolError::compressionFilterUnavailable();
        if (error.errorCase() == EngineToolError::Case::timedOut)
            throw PDFToolError::tookTooLong(loaded.name);
        engineThrowIfNoRoom(work.reportedFile());
        throw PDFToolError::writeFailed(loaded.name);
    }
    CurrentTask::checkCancellation();

    const std::uintmax_t originalSize = std::filesystem::file_size(pdf);
    std::error_code sizeError;
    const std::uintmax_t newSize = std::filesystem::file_size(output, sizeError);
    if (sizeError || newSize == 0)
        throw PDFToolError::writeFailed(loaded.name);
    if (newSize >= originalSize)
        return std::nullopt;
    return OutputPlacer::place(engineFileUrl(output), engineFileUrl(pdf), naming);
}

}
