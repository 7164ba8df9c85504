#pragma once

#include "KivoActions/ActionOptions.h"
#include "KivoActions/FileAction.h"

namespace kivo {

// Uploads the selected files into a Filebin bin through the host's upload
// function and answers its result unchanged. A recipe step keeps its own
// options; otherwise the host's preferences of the moment apply.
class FilebinAction : public ConfigurableFileAction {
public:
    struct Options {
        bool removeLocation = false; // photos go without their location
        static Options read(const ActionOptionsReader& reader) { return { reader.boolean("removeLocation") }; }
        nlohmann::json json() const { return { { "removeLocation", removeLocation } }; }
        bool operator==(const Options&) const = default;
    };
    // Runs on the main thread; the progress function is valid only during the call.
    using Upload = std::function<JobResult(const std::vector<FileItem>&, const Options&, const ProgressFunction&)>;
    using LoadOptions = std::function<Options()>; // may throw

    FilebinAction(LoadOptions loadOptions, Upload upload);

    OperationDescriptor descriptor() const override;
    bool isAvailable(const FileItem& item) const override { return fileActionTakesFileNotFolder(item); }
    JobResult perform(const OperationRequest& request, const ProgressFunction& progress) override;
    std::vector<std::uint8_t> encodeOptions() const override;
    std::shared_ptr<FileOperation> configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;

private:
    CapturedOptions<Options> m_options;
    Upload m_upload;
};

}
