#pragma once

#include "KivoCore/Recipes/ConfigurableOperation.h"
#include "KivoCore/Recipes/RecipeOperation.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace kivo {

// The removal has no options: its options are the empty JSON object.
struct MetadataRemovalOptions {
    bool operator==(const MetadataRemovalOptions&) const = default;
};
void to_json(nlohmann::json& json, const MetadataRemovalOptions&);
void from_json(const nlohmann::json&, MetadataRemovalOptions&);

// "metadata.remove": writes a cleaned copy of each selected picture, PDF or
// video, named after it with the tag "no metadata", beside it or in the
// request's output folder; the sources are never changed. Pictures lose all
// descriptive metadata (GPS included) and keep their orientation; PDF files
// lose their document information; videos lose their container metadata and
// data tracks (see stripImageMetadata, stripPdfMetadata, removeVideoMetadata).
//
// Items run one after another; the first failure ends the job with its
// MetadataError (or the placing error) and the outputs placed before it stay.
// Each item is produced in the system's temporary folder and moved into place;
// nothing half-written is ever left at the output's name.
class MetadataRemoval final : public OptionlessRecipeOperation, public ConfigurableOperation<MetadataRemovalOptions> {
public:
    static constexpr const char* identifier = "metadata.remove";
    static constexpr const char* outputTag = "no metadata";

    OperationDescriptor descriptor() const override;
    bool isAvailable(const FileItem& item) const override { return accepts(item); }
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;

    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;
    RecipeOutputType recipeOutputType() const override { return RecipeOutputType::preservesInput(); }
    std::shared_ptr<FileOperation> configuredWith(const MetadataRemovalOptions&) const override;

    // Not empty (when its size is known), and: a PDF whatever its extension;
    // a video named mov, mp4 or m4v; a picture named jpg, jpeg, png, heic,
    // heif, tif, tiff or gif, or avif where AVIF can be written here.
    static bool accepts(const FileItem& item);

protected:
    std::shared_ptr<FileOperation> copy() const override;

private:
    // Writes the cleaned copy of one item to `temporary`.
    void clean(const FileItem& item, const std::filesystem::path& temporary, const ProgressFunction& progress) const;
};

}
