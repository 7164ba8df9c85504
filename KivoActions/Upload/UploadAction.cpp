/*
 * Runs a batch upload and turns its outcome into a job result, with the settings check that guards
 * recipe steps. perform() compares the captured identity, loads the configuration, then sends the
 * files through uploadOne() or the replacement hook, gathering a link, a key or a failure for each
 * before it copies the text. encodeOptions() and configured() are two ends of one check: the first
 * writes the identity, the second compares it with the live settings and hands it to a new action.
 * The observer registry is process-wide and has its own mutex.
 */
#include "KivoActions/Upload/UploadAction.h"

#include "KivoActions/ActionOptions.h"
#include "KivoActions/ActionsText.h"
#include "KivoActions/MainThreadCall.h"
#include "KivoActions/Upload/S3Error.h"
#include "KivoActions/Upload/Sha256.h"
#include "KivoActions/Upload/UploadSettingsStore.h"
#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Jobs/OutputNamer.h"
#include "Platform/AppClipboardWrites.h"
#include "Platform/CancelledError.h"
#include "Platform/QtPasteboard.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

namespace kivo {

namespace {

constexpr const char* uploadActionID = "action.upload";
// Bounds the candidate names tried per file, so a bucket full of like-named objects ends in an
// error, not in endless requests.
constexpr int uploadNameAttempts = 100;

// Registry behind the needs-settings notice. Each access takes the lock, as observers may come and
// go on one thread while the main thread walks the map; the map's id order makes that walk follow
// registration order.
struct UploadNeedsSettingsObservers {
    std::mutex lock;
    std::map<std::uint64_t, std::function<void()>> observers;
    std::uint64_t next = 1;

    static UploadNeedsSettingsObservers& shared()
    {
        static UploadNeedsSettingsObservers instance;
        return instance;
    }
};

struct UploadCapturedOptions {
    std::string configurationIdentity;
    static UploadCapturedOptions read(const ActionOptionsReader& reader) { return { reader.text("configurationIdentity") }; }
};

}

UploadAction::Effects UploadAction::Effects::production()
{
    Effects effects;
    effects.loadConfiguration = [] { return UploadSettingsStore::standard().configuration(); };
    effects.makeClient = [](const S3Configuration& configuration) { return S3Client(configuration); };
    effects.copy = [](const std::string& text) {
        return callOnMainThread([text] {
            // Built on the first copy, inside the main-thread call, and reused by later ones.
            static QtPasteboard clipboard;
            PasteboardItem item;
            item.setData("text/plain", text);
            return AppClipboardWrites::shared().write(clipboard, item);
        });
    };
    effects.requestSettings = [] {
        callOnMainThread([] {
            // The callbacks are copied under the lock and called after it is released. An observer
            // may therefore add or remove observers without deadlocking on the non-recursive
            // mutex, but one removed just after the copy can still be called once.
            std::vector<std::function<void()>> observers;
            {
                UploadNeedsSettingsObservers& shared = UploadNeedsSettingsObservers::shared();
                std::lock_guard lock(shared.lock);
                for (const auto& [id, observer] : shared.observers)
                    observers.push_back(observer);
            }
            for (const auto& observer : observers)
                observer();
        });
    };
    effects.loadRecipeSettings = [] { return UploadSettingsStore::standard().load(); };
    return effects;
}

std::uint64_t UploadAction::observeNeedsSettings(std::function<void()> observer)
{
    UploadNeedsSettingsObservers& shared = UploadNeedsSettingsObservers::shared();
    std::lock_guard lock(shared.lock);
    // The id is stored and advanced under the same lock, so two callers cannot get the same one.
    // Ids start at 1 and are not reused after removal.
    shared.observers.emplace(shared.next, std::move(observer));
    return shared.next++;
}

void UploadAction::removeNeedsSettingsObserver(std::uint64_t id)
{
    UploadNeedsSettingsObservers& shared = UploadNeedsSettingsObservers::shared();
    std::lock_guard lock(shared.lock);
    shared.observers.erase(id);
}

// Hashes the raw fields, so even an added space that s3Configuration() would trim away gives a new
// identity.
std::string UploadAction::configurationIdentity(const UploadSettings& settings)
{
    const std::vector<std::uint8_t> bytes = encodeActionOptions(settings.toJson());
    return Sha256::hexOf(bytes.data(), bytes.size());
}

// The suffix joins the format before the counted phrase fills "%@". For example, count 3 without
// links and with copied true selects " · keys copied"; count 1 with links selects " · link
// copied".
std::string UploadAction::resultMessage(int count, bool links, bool copied)
{
    const char* suffix = nullptr;
    if (count == 1)
        suffix = links ? (copied ? " · link copied" : " · could not copy link") : (copied ? " · key copied" : " · could not copy key");
    else
        suffix = links ? (copied ? " · links copied" : " · could not copy links") : (copied ? " · keys copied" : " · could not copy keys");
    return actionsFormat(std::string("%@") + suffix, { actionsCountedFormat("Uploaded %lld files", count) });
}

OperationDescriptor UploadAction::descriptor() const
{
    return fileActionDescriptor({ uploadActionID, "UPLOAD", "icloud.and.arrow.up", false, true });
}

std::vector<std::uint8_t> UploadAction::encodeOptions() const
{
    // A captured identity wins, so encoding a configured step again keeps what it was saved with;
    // an action without one takes the identity of the settings as they are now.
    const std::string identity = m_capturedIdentity ? *m_capturedIdentity : configurationIdentity(m_effects.loadRecipeSettings());
    return encodeActionOptions(nlohmann::json { { "configurationIdentity", identity } });
}

// Throws when the settings no longer match the saved step. The new action carries the identity on,
// because perform() has to check again at run time.
std::shared_ptr<FileOperation> UploadAction::configured(const std::vector<std::uint8_t>& optionsData, std::int64_t version) const
{
    const UploadCapturedOptions options = decodeActionOptions<UploadCapturedOptions>(optionsData, version, uploadActionID);
    if (options.configurationIdentity != configurationIdentity(m_effects.loadRecipeSettings()))
        throw RecipeError::invalidOptions(uploadActionID, actionsText("Upload configuration changed or was removed. Review Upload settings."));
    return std::make_shared<UploadAction>(m_effects, options.configurationIdentity);
}

RecipeCapabilities UploadAction::recipeCapabilities() const
{
    return RecipeCapabilities::of({ RecipeCapabilities::requiresConfirmation, RecipeCapabilities::sharing, RecipeCapabilities::clipboard });
}

std::string UploadAction::recipeSummary() const
{
    const std::string configuration = m_capturedIdentity ? actionsFormat("Configuration %@", { m_capturedIdentity->substr(0, 8) })
                                                         : actionsText("Current configuration");
    return actionsFormat("Upload · %@ · Confirm destination each time", { configuration });
}

// Returns the public URL, or the key when there is no public base. Each round takes the next name
// not in used; a taken Photo.png makes the next round try Photo 2.png.
std::string UploadAction::uploadOne(const QUrl& file, const Configuration& configuration, const S3Client& client, const ByteProgress& progress) const
{
    const QString name = QFileInfo(file.toLocalFile()).fileName();
    // Only the name matters for the key, so the naming runs on a made-up path in the root folder.
    // Composed form (NFC) makes the same visible name give the same key however the file system
    // spells it.
    const QUrl base = QUrl::fromLocalFile("/" + name.normalized(QString::NormalizationForm_C));
    const std::optional<CancellationToken> token = CurrentTask::token();
    std::set<QString> used;
    for (int attempts = 0;;) {
        OutputNamer::Naming naming;
        naming.folder = QUrl::fromLocalFile("/");
        const QUrl candidate = OutputNamer::destination(base, naming, [&used](const QUrl& url) { return used.count(QFileInfo(url.path()).fileName()) > 0; });
        const QString candidateName = QFileInfo(candidate.path()).fileName();
        used.insert(candidateName);
        const std::string key = configuration.first.objectKey(candidateName.toStdString());
        // Asking first avoids sending a whole file for a name that is already taken.
        bool exists = client.exists(key, token.value_or(CancellationToken()));
        if (!exists) {
            try {
                client.upload(QFile::encodeName(file.toLocalFile()).toStdString(), key, progress, token.value_or(CancellationToken()));
                const std::optional<std::string> link = configuration.first.publicURL(key);
                return link ? *link : key;
            } catch (const S3Error& error) {
                if (error.kind() != S3Error::Case::objectExists)
                    throw;
                // The object appeared between the check and the upload, so this counts as a
                // collision and the next name is tried; other storage errors leave the function.
                exists = true;
            }
        }
        // The hundredth collision throws, so no candidate after number 100 is tried.
        if (++attempts >= uploadNameAttempts)
            throw S3Error::tooManyNameCollisions(name.toStdString());
    }
}

JobResult UploadAction::perform(const OperationRequest& request, const ProgressFunction& progress)
{
    auto report = [&progress](double fraction) {
        if (progress)
            progress(fraction);
    };
    if (request.items.empty())
        return emptySelectionResult(progress);

    const int total = int(request.items.size());
    auto refuseChangedSettings = [](const UploadSettings& settings, const std::string& captured) {
        if (configurationIdentity(settings) != captured)
            throw RecipeError::invalidOptions(uploadActionID, actionsText("Upload configuration changed. Review and capture Upload again."));
    };
    // Checked before the configuration is loaded, so a changed recipe step fails with its own
    // message and does not open the settings.
    if (m_capturedIdentity)
        refuseChangedSettings(m_effects.loadRecipeSettings(), *m_capturedIdentity);
    const std::optional<Configuration> configuration = m_effects.loadConfiguration();
    // Missing setup is not thrown as an error: the job finishes with no successful items and a
    // message.
    if (!configuration) {
        m_effects.requestSettings();
        report(1.0);
        return JobResult::make({ .total = total, .message = actionsText("Set up Upload first"), .successfulItemCount = 0 });
    }
    // Checked again on the settings that will really be used, since they may have changed between
    // the two loads.
    if (m_capturedIdentity)
        refuseChangedSettings(configuration->first, *m_capturedIdentity);

    const S3Client client = m_effects.makeClient(configuration->second);
    std::vector<std::int64_t> sizes;
    std::int64_t sum = 0;
    for (const FileItem& item : request.items) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(QFile::encodeName(item.url.toLocalFile()).toStdString(), error);
        // An unreadable size counts as 0 and affects progress only; the file is still attempted.
        sizes.push_back(error ? 0 : std::int64_t(size));
        sum += sizes.back();
    }
    // At least 1, so a batch of empty files does not divide by zero.
    const double whole = double(std::max<std::int64_t>(sum, 1));
    const QUuid batch = QUuid::createUuid();
    std::int64_t done = 0;
    std::vector<std::string> results;
    std::vector<JobFailure> failures;
    bool cancelled = false;

    for (std::size_t i = 0; i < request.items.size(); ++i) {
        if (CurrentTask::isCancelled()) {
            cancelled = true;
            break;
        }
        const QUrl& url = request.items[i].url;
        const std::int64_t size = sizes[i];
        // done and size are copied for this file. With sizes 100 and 300, 150 bytes into the
        // second file reports (100 + 150) / 400 = 0.625. The clamp keeps a file within its own
        // share of the bar.
        const ByteProgress fileProgress = [&report, done, size, whole](std::int64_t sent) {
            report(double(done + std::clamp<std::int64_t>(sent, 0, size)) / whole);
        };
        try {
            if (m_effects.uploadFile)
                results.push_back(m_effects.uploadFile(url, configuration->first, batch, "upload." + std::to_string(i), fileProgress));
            else
                results.push_back(uploadOne(url, *configuration, client, fileProgress));
        } catch (const CancelledError&) {
            // Cancelling ends the batch and is not listed as a file failure; uploads already
            // finished still reach the clipboard below.
            cancelled = true;
            break;
        } catch (const std::exception& error) {
            failures.push_back({ QFileInfo(url.toLocalFile()).fileName().toStdString(), error.what() });
        }
        // Failed files advance the total too, so the bar can reach the end.
        done += size;
        report(double(done) / whole);
    }

    std::optional<std::string> message;
    std::optional<std::string> bucket;
    // With nothing uploaded the clipboard stays untouched, and message and bucket stay unset.
    if (!results.empty()) {
        std::string text;
        for (const std::string& result : results)
            text += (text.empty() ? "" : "\n") + result;
        const bool copied = m_effects.copy(text);
        const bool links = !QString::fromStdString(configuration->first.publicURLBase).trimmed().isEmpty();
        message = resultMessage(int(results.size()), links, copied);
        bucket = configuration->second.bucket;
    }
    return JobResult::make({ .failures = std::move(failures), .total = total, .message = message, .cancelled = cancelled,
        .uploadedBucket = bucket });
}

}
