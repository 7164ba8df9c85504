/*
 * Converts audio items one after another into the single format the operation was built with. Each
 * item is transcoded into a staged output and then placed, and the placed locations are returned
 * in request order. An error or a cancellation leaves run by exception, so the caller then gets no
 * list, even for items placed earlier.
 */
#include "KivoEngines/Media/AudioConversion.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Jobs/OutputNamer.h"
#include "KivoEngines/EngineText.h"
#include "KivoEngines/Media/MediaItemProgress.h"

namespace kivo {

OperationDescriptor AudioConversion::descriptor() const
{
    return { "audio.convert." + std::string(rawValue(format)), OperationKind::convert, displayName(format), std::nullopt, true, false, false,
        true, true };
}

bool AudioConversion::isAvailable(const FileItem& item) const
{
    if (item.isKnownEmpty() || item.kind != FileKind::audio)
        return false;
    const std::string extension = item.fileExtension();
    if (!readableAudioExtensions().contains(extension))
        return false;
    // The target's raw value doubles as its extension, which rules out converting a file to what
    // it already is; AIFF needs the extra test for its short spelling.
    return extension != rawValue(format) && !(format == AudioFormat::aiff && extension == "aif");
}

std::vector<QUrl> AudioConversion::run(const OperationRequest& request, const ProgressFunction& progress)
{
    if (progress)
        progress(0);
    std::vector<QUrl> outputs;
    const std::size_t n = request.items.size();
    for (std::size_t i = 0; i < n; ++i) {
        CurrentTask::checkCancellation();
        const QUrl& url = request.items[i].url;
        const std::filesystem::path source = engineLocalPath(url);
        const EngineStagedOutput staged(url, { std::string(rawValue(format)), std::nullopt, request.outputDirectory });
        audioTranscode(source, staged, format, std::nullopt, mediaItemProgress(progress, i, n));
        // Checked again after the transcode so that a job cancelled late does not place its
        // result.
        CurrentTask::checkCancellation();
        outputs.push_back(staged.place());
        if (progress)
            progress(static_cast<double>(i + 1) / static_cast<double>(n));
    }
    return outputs;
}

RecipeCapabilities AudioConversion::recipeCapabilities() const
{
    return RecipeCapabilities::of({ RecipeCapabilities::fileTransform, RecipeCapabilities::headless });
}

std::string AudioConversion::recipeSummary() const
{
    return engineText("Audio to %@", { displayName(format) });
}

}
