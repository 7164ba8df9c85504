#pragma once

#include "KivoVeskApp/Editor/VeskSettingsStore.h"
#include "workflow/UploadSteps.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

namespace kivo {

class Defaults;
class TaskCancellation;

// The objects one upload from the editor runs through: the coordinator over
// the family's shared store, the shared upload configuration with its secret,
// and the two upload clients. Built for each request; every call here blocks
// (SQLite, the secret service, the network) and runs on a worker.
struct VeskUploadWorkflow {
    std::shared_ptr<WorkflowCoordinator> coordinator;
    std::shared_ptr<SharedUploadConfiguration> config;
    UploadClients clients;

    // What `make` builds from; tests point it at a folder, an in-memory
    // secret store and loopback servers.
    struct Setup {
        std::string groupIdentifier;                    // empty: the app's private folder
        std::filesystem::path privateFallback;          // where the private folder lies
        std::shared_ptr<WorkflowSecretStore> secrets;   // none: the keychain
        std::optional<UploadClients> clients;           // none: the real services
        std::shared_ptr<Defaults> privateDefaults;      // the private folder's settings; none: the app's
        static Setup application();
    };
    using Factory = std::function<VeskUploadWorkflow()>;

    static constexpr const char* applicationBundleID = "app.kivo.vesk";
    static constexpr const char* sharedGroupIdentifier = "app.kivo.shared";

    // Throws the error of the piece that cannot be built.
    static VeskUploadWorkflow make(const Setup& setup = Setup::application());
    static UploadClients applicationClients();

    // A usable R2 setup: the settings with the stored secret form a configuration.
    static bool isR2Ready(SharedUploadConfiguration& config);
    // The settings alone describe one (the secret is not asked for).
    static bool hasR2Configuration(SharedUploadConfiguration& config);

    // Runs the upload step and answers the link, else the object key. Progress
    // is the fraction of the file sent, reported on this thread. Throws
    // VeskUploadError for a step that ended unknown or failed without an error,
    // CancelledError when cancelled, and the step's own error otherwise.
    std::string upload(const std::filesystem::path& file, UploadDestination destination, const std::string& workflowID,
        const std::function<void(double)>& progress, TaskCancellation& task) const;

    // The settings window's upload pane.
    static std::tuple<UploadSettings, std::optional<std::string>, std::int64_t> loadSharedSettings(const Factory& factory);
    static void saveSharedSettings(const Factory& factory, const UploadSettings& settings, const std::string& secret,
        std::int64_t revision);
    static bool isRevisionConflict(std::exception_ptr error);
};

// The destination an upload would take now, as the upload control's title
// shows it: the stored preference, or for `automatic` R2 when the shared
// configuration describes an R2 setup (or cannot be read), else Filebin.
VeskUploadDestination resolveUploadDestination(Defaults& defaults, const VeskUploadWorkflow::Factory& factory);

// "Upload to R2" for r2, "Upload to Filebin" otherwise.
std::string uploadTitle(VeskUploadDestination destination);

}
