/*
 * Builds the objects an upload needs, runs the upload step with them and turns its record into a
 * link, a key or an exception. The coordinator and the configuration share one store, opened at
 * the database of the resolved environment, which is either shared or private. The settings
 * helpers build a workflow from a factory for each call and read or save through its
 * configuration. A save carries the revision that came with an earlier load, and the automatic
 * destination depends on whether the settings would form an R2 configuration.
 */
#include "KivoVeskApp/EditorModel/VeskUploadWorkflow.h"

#include "KivoActions/Upload/CurlTransport.h"
#include "KivoVeskApp/EditorModel/VeskEditorText.h"
#include "KivoVeskApp/EditorModel/VeskUploadError.h"
#include "Platform/CancelledError.h"
#include "workflow/SharedContainer.h"
#include "workflow/WorkflowNotificationCenter.h"

#include <QtCore/QUuid>

#include <algorithm>
#include <sys/stat.h>

namespace kivo {

namespace {

bool uploadSettingsFormConfiguration(SharedUploadConfiguration& config, const std::string& secret)
{
    // The snapshot is taken outside the try: an error from reading it reaches the caller, and only
    // settings that form no configuration answer false.
    const auto settings = config.snapshot().settings;
    try {
        (void)settings.s3Configuration(secret);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}

VeskUploadWorkflow::Setup VeskUploadWorkflow::Setup::application()
{
    Setup setup;
    setup.groupIdentifier = sharedGroupIdentifier;
    setup.privateFallback = SharedContainer::privateFallback(applicationBundleID);
    return setup;
}

UploadClients VeskUploadWorkflow::applicationClients()
{
    // The S3 client can be made only once its configuration is known, so a function stands in its
    // place; the Filebin client needs none and is built at once.
    UploadClients clients { [](const S3Configuration& configuration) {
                               return S3Client(configuration, S3Client::sharedSession(), S3Client::defaultMultipartThreshold,
                                   S3Client::defaultPartSize, { std::chrono::milliseconds(500), std::chrono::seconds(2) });
                           },
        FilebinClient(FilebinClient::sharedSession()) };
    return clients;
}

VeskUploadWorkflow VeskUploadWorkflow::make(const Setup& setup)
{
    const WorkflowEnvironment environment = WorkflowEnvironment::resolve(setup.groupIdentifier, setup.privateFallback);
    auto store = std::make_shared<WorkflowStore>(environment.container.databaseURL());
    // Built with its clients in place: default ones would start the network
    // library even for a caller that gave its own.
    VeskUploadWorkflow workflow { nullptr, nullptr, setup.clients ? *setup.clients : applicationClients() };
    // Each workflow gets a coordinator with a fresh id, in upper case and without braces.
    workflow.coordinator = std::make_shared<WorkflowCoordinator>(store, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
    std::shared_ptr<WorkflowSecretStore> secrets = setup.secrets;
    if (!secrets) {
        // The keychain's name and group follow the environment: the family's name with the group
        // identifier when it is shared, the application's own name and no group when it is
        // private.
        KeychainStore keychain = environment.isShared
            ? KeychainStore { std::string(WorkflowNotificationCenter::familyPrefix) + ".kivo.upload", setup.groupIdentifier }
            : KeychainStore { std::string(applicationBundleID) + ".upload", std::nullopt };
        secrets = std::make_shared<KeychainSecretStore>(keychain);
    }
    workflow.config = std::make_shared<SharedUploadConfiguration>(store, secrets, !environment.isShared, setup.privateDefaults);
    return workflow;
}

bool VeskUploadWorkflow::isR2Ready(SharedUploadConfiguration& config)
{
    (void)config.snapshot(); // its error comes first
    // A missing secret is judged as an empty one, and s3Configuration decides whether that will
    // do.
    const std::string secret = config.secret().value_or(std::string());
    return uploadSettingsFormConfiguration(config, secret);
}

bool VeskUploadWorkflow::hasR2Configuration(SharedUploadConfiguration& config)
{
    // A stand-in for the secret that is never stored or sent: only the other
    // fields are judged.
    return uploadSettingsFormConfiguration(config, "configuration-validation");
}

std::string VeskUploadWorkflow::upload(const std::filesystem::path& file, UploadDestination destination,
    const std::string& workflowID, const std::function<void(double)>& progress, TaskCancellation& task) const
{
    struct stat status {};
    // The size counts as at least one byte, so an empty file causes no division by zero. With 1000
    // bytes, 250 sent report 0.25.
    const double total = ::stat(file.c_str(), &status) == 0 ? double(std::max<off_t>(status.st_size, 1)) : 1.0;
    const ByteProgress bytes = [progress, total](std::int64_t sent) {
        if (progress)
            progress(double(sent) / total);
    };
    const StepRecord record = UploadSteps::upload(file, destination, *coordinator, *config, workflowID, "upload", bytes,
        clients, std::nullopt, std::nullopt, task);
    switch (record.state) {
    case StepState::succeeded:
        // The link wins over the object key. A step recorded as succeeded with neither has nothing
        // to return and counts as a database error.
        if (record.result && record.result->link)
            return *record.result->link;
        if (record.result && record.result->remoteKey)
            return *record.result->remoteKey;
        throw WorkflowError(WorkflowError::Case::database);
    case StepState::cancelled:
        throw CancelledError();
    case StepState::outcomeUnknown:
        throw VeskUploadError::outcomeUnknown();
    // A step still pending or running once the call has returned is treated like a failed one.
    case StepState::pending:
    case StepState::running:
    case StepState::failed:
        break;
    }
    throw VeskUploadError::failed();
}

std::tuple<UploadSettings, std::optional<std::string>, std::int64_t> VeskUploadWorkflow::loadSharedSettings(const Factory& factory)
{
    VeskUploadWorkflow workflow = factory();
    // The revision comes from the same snapshot as the settings, so handing it back to
    // saveSharedSettings ties the save to what was loaded here.
    const auto snapshot = workflow.config->snapshot();
    return { snapshot.settings, workflow.config->secret(), snapshot.revision };
}

void VeskUploadWorkflow::saveSharedSettings(const Factory& factory, const UploadSettings& settings,
    const std::string& secret, std::int64_t revision)
{
    VeskUploadWorkflow workflow = factory();
    workflow.config->save(settings, secret, revision, std::nullopt);
}

bool VeskUploadWorkflow::isRevisionConflict(std::exception_ptr error)
{
    try {
        // The pointer must not be null. Errors other than a stale revision, of whatever type,
        // answer false.
        std::rethrow_exception(error);
    } catch (const WorkflowError& workflow) {
        return workflow.kind() == WorkflowError::Case::staleRevision;
    } catch (...) {
        return false;
    }
}

VeskUploadDestination resolveUploadDestination(Defaults& defaults, const VeskUploadWorkflow::Factory& factory)
{
    // A fixed preference returns before the factory runs, so no workflow is built for it.
    const VeskUploadDestination stored = VeskSettingsStore(defaults).uploadDestination();
    if (stored != VeskUploadDestination::automatic)
        return stored;
    try {
        VeskUploadWorkflow workflow = factory();
        return VeskUploadWorkflow::hasR2Configuration(*workflow.config) ? VeskUploadDestination::r2
                                                                         : VeskUploadDestination::filebin;
    } catch (...) {
        return VeskUploadDestination::r2;
    }
}

// The automatic value would also get the Filebin title, so it has to be resolved first.
std::string uploadTitle(VeskUploadDestination destination)
{
    return editorText(destination == VeskUploadDestination::r2 ? "Upload to R2" : "Upload to Filebin").toStdString();
}

}
