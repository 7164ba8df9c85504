#pragma once

#include "KivoCore/Recipes/RecipeOperation.h"
#include "KivoEngines/Media/AudioFormat.h"

namespace kivo {

// "audio.convert.<format>": readable sound files into M4A, WAV, AIFF or FLAC,
// one output per item, beside its source or in the output folder.
class AudioConversion : public OptionlessRecipeOperation {
public:
    explicit AudioConversion(AudioFormat format) : format(format) { }

    OperationDescriptor descriptor() const override;
    // Not known to be empty, an audio item, a readable extension other than
    // the target's ("aif" counts as AIFF).
    bool isAvailable(const FileItem& item) const override;
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;

    AudioFormat format;

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<AudioConversion>(*this); }
};

}
