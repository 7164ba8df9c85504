#pragma once

#include "KivoActions/ActionOptions.h"
#include "KivoActions/FileAction.h"

#include "KivoCore/Jobs/ShareHosting.h"

namespace kivo {

// Hands the selected files to the host's share-by-link service under share
// options (how long, for how many viewers, GPS removed, each viewer approved)
// and answers the link as its message. A recipe step keeps its own options;
// otherwise the host's preferences of the moment apply.
class ShareAction : public ConfigurableFileAction {
public:
    // The captured options of a recipe step; member for member ShareOptions.
    struct Options {
        double lifetime = 0;
        std::int64_t maxViewers = 0;
        bool stripGPS = false;
        bool approveEachViewer = false;
        static Options read(const ActionOptionsReader& reader);
        nlohmann::json json() const;
        bool operator==(const Options&) const = default;
    };
    // Starts sharing on the main thread and answers the link; may throw.
    using Start = std::function<std::string(const std::vector<FileItem>&, const ShareOptions&)>;
    using LoadOptions = std::function<ShareOptions()>;

    ShareAction(LoadOptions loadOptions, Start start);

    OperationDescriptor descriptor() const override;
    bool isAvailable(const FileItem& item) const override { return fileActionTakesFileNotFolder(item); }
    JobResult perform(const OperationRequest& request, const ProgressFunction& progress) override;
    std::vector<std::uint8_t> encodeOptions() const override;
    std::shared_ptr<FileOperation> configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;

    // 0 < lifetime <= 7 days and 1 to 10 viewers; throws RecipeError::invalidOptions.
    static void validate(const ShareOptions& options);
    ShareOptions effectiveOptions() const;

private:
    LoadOptions m_loadOptions;
    Start m_start;
    std::optional<Options> m_captured;
};

}
