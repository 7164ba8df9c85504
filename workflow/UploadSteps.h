#pragma once

#include "KivoActions/Upload/FilebinClient.h"
#include "KivoActions/Upload/S3Client.h"
#include "workflow/SharedUploadConfiguration.h"
#include "workflow/WorkflowCoordinator.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kivo {

enum class UploadDestination { r2, filebin };
const char* rawValue(UploadDestination destination);
std::optional<UploadDestination> uploadDestinationFromRaw(const std::string& raw);

struct FilebinUploadTarget {
    std::string bin;
    std::string filename;
};

struct UploadClients {
    std::function<S3Client(const S3Configuration&)> r2;
    FilebinClient filebin;
};

// One file uploaded as an idempotent step of the shared store, keyed by its
// content, its name and the destination.
class UploadSteps {
public:
    // The Filebin base every app of the family embeds in the destination's identity.
    static constexpr const char* filebinIdentityBase = "https://filebin.net";

    static StepRecord upload(const std::filesystem::path& file, UploadDestination destination,
        WorkflowCoordinator& coordinator, SharedUploadConfiguration& configuration, const std::string& workflowID,
        const std::string& stepID, const ByteProgress& progress, const UploadClients& clients,
        const std::optional<FilebinUploadTarget>& target, const std::optional<UploadSettings>& expectedSettings,
        TaskCancellation& task);

    static std::string optionsDescriptor(const std::string& name);
    static std::string r2DestinationDescriptor(const UploadSettings& settings);
    static std::string filebinDestinationDescriptor(const std::optional<FilebinUploadTarget>& target);
};

}
