/*
 * Uploads one file as a coordinator step whose key is built from the file's digest, the name used
 * and the destination, so repeating the same request yields the same key. The shared part of
 * upload() checks settings, builds the key and reads the size; then the two destinations part
 * ways. For R2 the full result is known before anything is sent, so an existence check is enough
 * to recover or verify it. For Filebin the result comes only from the receipt, so an interrupted
 * upload cannot be looked up and may end as a record with an unknown outcome.
 */
#include "workflow/UploadSteps.h"

#include "KivoActions/Upload/Sha256.h"

#include <chrono>
#include <sys/stat.h>
#include <system_error>

namespace kivo {

// The text becomes part of the step key, as in "upload.r2", so changing it would give existing
// steps new keys.
const char* rawValue(UploadDestination destination)
{
    return destination == UploadDestination::r2 ? "r2" : "filebin";
}

std::optional<UploadDestination> uploadDestinationFromRaw(const std::string& raw)
{
    if (raw == "r2")
        return UploadDestination::r2;
    if (raw == "filebin")
        return UploadDestination::filebin;
    return std::nullopt;
}

// The NUL keeps the name apart from the fixed suffix. It is pushed as a character because a NUL
// inside a C string literal would end the text there.
std::string UploadSteps::optionsDescriptor(const std::string& name)
{
    std::string descriptor = name;
    descriptor.push_back('\0');
    return descriptor + "remote-link-or-key";
}

std::string UploadSteps::r2DestinationDescriptor(const UploadSettings& settings)
{
    return canonicalSettingsJson(settings);
}

// With bin "abc" the text is the base plus "/abc"; without a target it ends at the slash. The bin
// made up later for an untargeted upload therefore never enters the key, and a repeat still
// matches. The base is the fixed constant, not the client's own base.
std::string UploadSteps::filebinDestinationDescriptor(const std::optional<FilebinUploadTarget>& target)
{
    return std::string(filebinIdentityBase) + "/" + (target ? target->bin : std::string());
}

StepRecord UploadSteps::upload(const std::filesystem::path& file, UploadDestination destination,
    WorkflowCoordinator& coordinator, SharedUploadConfiguration& configuration, const std::string& workflowID,
    const std::string& stepID, const ByteProgress& progress, const UploadClients& clients,
    const std::optional<FilebinUploadTarget>& target, const std::optional<UploadSettings>& expectedSettings,
    TaskCancellation& task)
{
    auto settings = configuration.snapshot().settings;
    // Settings that changed since the caller looked at them stop the step here, before the secret
    // is read, the file is hashed or anything is sent.
    if (expectedSettings && !(*expectedSettings == settings))
        throw WorkflowError(WorkflowError::Case::staleRevision);
    std::optional<S3Configuration> s3;
    if (destination == UploadDestination::r2)
        s3 = settings.s3Configuration(configuration.secrets().read().value_or(std::string()));
    std::string digest = StepKey::inputDigest(file, task.token());
    std::string fileName = file.filename().string();
    std::string destinationDescriptor = destination == UploadDestination::r2 ? r2DestinationDescriptor(settings)
                                                                              : filebinDestinationDescriptor(target);
    // A target's filename takes the place of the file's own name in the key for both destinations.
    std::string optionsName = target && destination == UploadDestination::filebin ? target->filename : fileName;
    if (target && destination == UploadDestination::r2)
        optionsName = target->filename;
    StepKey key { workflowID, stepID, std::string("upload.") + rawValue(destination), 1, digest,
        Sha256::hexOf(optionsDescriptor(optionsName)), Sha256::hexOf(destinationDescriptor), 1 };
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        throw std::system_error(errno, std::generic_category(), "size of " + file.string());
    std::int64_t size = std::int64_t(status.st_size);

    if (destination == UploadDestination::r2) {
        S3Client client = clients.r2(*s3);
        std::string objectKey = key.objectKey(fileName, settings);
        // Every field follows from the key, the settings and the file size, so reconcile, verify
        // and operation can share this one value without asking the server for details.
        StepResult expected;
        expected.remoteKey = objectKey;
        expected.link = settings.publicURL(objectKey);
        expected.bucket = s3->bucket;
        expected.byteCount = size;
        auto reconcile = [client, objectKey, expected](const CancellationToken& token) -> std::optional<StepResult> {
            if (client.exists(objectKey, token))
                return expected;
            return std::nullopt;
        };
        // A stored result that differs in any field, such as the byte count, fails without a
        // network call. A check that throws also counts as not verified.
        auto verify = [client, objectKey, expected](const StepRecord& record) {
            if (!record.result || !(*record.result == expected))
                return false;
            try {
                return client.exists(objectKey);
            } catch (...) {
                return false;
            }
        };
        auto operation = [client, objectKey, expected, file, progress](const WorkflowCoordinator::RenewHeartbeat&,
                             const CancellationToken& token) {
            try {
                client.upload(file, objectKey, progress, token);
                return expected;
            } catch (const S3Error& error) {
                // An object already under this key is not yet a failure: the key was derived from
                // this step, so an earlier attempt may have put it there. The existence check
                // below decides between success and raising the error again.
                if (error.kind() != S3Error::Case::objectExists)
                    throw;
            }
            if (client.exists(objectKey, token))
                return expected;
            throw S3Error::objectExists(objectKey);
        };
        return coordinator.execute(key, file, StepRecovery::r2(reconcile), verify, operation, task);
    }

    FilebinClient filebin = clients.filebin;
    auto operation = [filebin, target, file, fileName, progress](const WorkflowCoordinator::RenewHeartbeat&,
                         const CancellationToken& token) {
        // Without a target a fresh bin is made on each run of the operation, so a second run would
        // upload into a different bin.
        std::string bin = target ? target->bin : FilebinClient::makeBinID();
        std::string name = target ? target->filename : fileName;
        FilebinReceipt receipt = filebin.upload(file, bin, name, progress, token);
        StepResult result;
        result.remoteKey = receipt.file.filename;
        result.link = FilebinClient::binURL(receipt.bin.id, filebin.base);
        result.bucket = receipt.bin.id;
        result.byteCount = receipt.file.bytes;
        // Stored dates count from 2001, so the offset is subtracted: Unix second 1700000000 is
        // stored as 721692800.
        if (auto expiry = receipt.bin.expiresAt())
            result.expiresAt = std::chrono::duration<double>(expiry->time_since_epoch()).count() - referenceDateOffset;
        return result;
    };
    try {
        // True only when the error proves that the upload did not take place. Anything
        // unrecognised answers false, leaving open that the file arrived.
        auto refused = [](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const FilebinError& filebinError) {
                return filebinError.isDefiniteRefusal();
            } catch (const TransportError& transportError) {
                // No connection was ever made: nothing left this machine.
                return transportError.neverReachedServer();
            } catch (...) {
                return false;
            }
        };
        return coordinator.execute(key, file,
            StepRecovery::filebin([](const CancellationToken&) { return std::nullopt; }, refused),
            [](const StepRecord&) { return false; }, operation, task);
    } catch (...) {
        // An unknown outcome is handed back as a record rather than thrown, so callers must look
        // at the state and not take a normal return for success. Any other failure is rethrown as
        // it was. The record is read on the coordinator's executor with the store locked.
        auto error = std::current_exception();
        auto record = coordinator.onExecutor([&] {
            std::lock_guard guard(coordinator.store()->lock());
            return coordinator.store()->record(key);
        });
        if (record && record->state == StepState::outcomeUnknown)
            return *record;
        std::rethrow_exception(error);
    }
}

}
