/*
 * Runs an operation over a job's items as a series of requests and folds what they return into a
 * single result. run() splits the items into requests, finds an output location for operations
 * that need one, and calls runRequest(), which opens access, checks the output folder and starts
 * the operation. JobAccumulator gathers the returned results and the failures caught in run(), and
 * is used up at the end to make the JobResult. Cancellation leaves the loop early but keeps what
 * was folded before it.
 */
#include "KivoCore/Jobs/JobRunner.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Jobs/FileRefusalText.h"
#include "KivoCore/Jobs/JobErrorText.h"
#include "KivoCore/Jobs/MonotonicJobProgress.h"
#include "KivoCore/KivoCoreStrings.h"
#include "Platform/CancelledError.h"
#include "Platform/Error.h"

#include <QtCore/QFile>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>

#include <sys/statvfs.h>
#include <unistd.h>

namespace kivo {

namespace {

// Everything folded from the requests of one job, in request order.
struct JobAccumulator {
    std::vector<QUrl> outputs;
    std::vector<QUrl> successfulFiles;
    std::vector<JobFailure> failures;
    std::vector<std::string> messages;
    std::vector<std::string> texts;
    std::vector<LocalEffect> effects;
    bool usedFallback = false;
    std::optional<std::string> uploadedBucket;
    int successfulItemCount = 0;
    bool cancelled = false;

    void fold(JobResult&& result, const std::vector<FileItem>& items, bool sourceCountsAsOutput)
    {
        outputs.insert(outputs.end(), result.outputs.begin(), result.outputs.end());
        // Only the request's outputs are taken here; its own successfulFiles list is not read.
        successfulFiles.insert(successfulFiles.end(), result.outputs.begin(), result.outputs.end());
        // A request that wrote no file, failed nothing and still counts every item as done leaves
        // its sources standing as the successful files. One item with a count of 1 and no outputs
        // qualifies; a count of 0 does not.
        bool itemsSucceededInPlace = sourceCountsAsOutput && result.outputs.empty() && result.failures.empty()
            && !result.cancelled && result.successfulItemCount == int(items.size());
        if (itemsSucceededInPlace) {
            for (const FileItem& item : items)
                successfulFiles.push_back(item.url);
        }
        failures.insert(failures.end(), result.failures.begin(), result.failures.end());
        usedFallback = usedFallback || result.usedFallback;
        effects.insert(effects.end(), result.effects.begin(), result.effects.end());
        successfulItemCount += result.successfulItemCount;
        // The first request that names a bucket decides it for the whole job.
        if (!uploadedBucket && result.uploadedBucket)
            uploadedBucket = result.uploadedBucket;
        if (result.text)
            texts.push_back(*result.text);
        // A cancelled request that says only that (a dismissed folder chooser)
        // adds nothing to the job's own "Cancelled".
        const bool saysOnlyCancelled = result.cancelled && result.message == coreLocalized("Cancelled");
        // Equal messages are kept once, in the order first seen, so ten requests saying the same
        // thing give one sentence.
        if (result.message && !saysOnlyCancelled && std::find(messages.begin(), messages.end(), *result.message) == messages.end())
            messages.push_back(*result.message);
        if (result.cancelled)
            cancelled = true;
    }

    // The operation's count of what the whole job did stands for the
    // requests' own counts, each of which saw one item.
    void countWhole(const FileOperation& operation, int total)
    {
        // The lists are copied, not moved, because result() still has to hand them out. The
        // collected messages are not passed on to the operation.
        JobResult job;
        job.outputs = outputs;
        job.failures = failures;
        job.total = total;
        job.successfulItemCount = successfulItemCount;
        // A message from the operation replaces all the collected ones; without one they stay as
        // they are. result() still puts the cancelled prefix before it when the job was cancelled.
        if (std::optional<std::string> message = operation.jobMessage(job))
            messages = { *message };
    }

    // One error stands for the whole request, so a combined request over three items adds three
    // failures with the same message.
    void failAll(const std::vector<FileItem>& items, const std::string& message)
    {
        for (const FileItem& item : items)
            failures.push_back({ lastPathComponent(item.url).toStdString(), message });
    }

    // Callable only on an rvalue, since it moves the lists out. It has to be the last use of the
    // accumulator.
    JobResult result(int total) &&
    {
        auto joined = [](const std::vector<std::string>& parts, const std::string& separator) {
            std::string text;
            for (std::size_t i = 0; i < parts.size(); ++i)
                text += (i ? separator : std::string()) + parts[i];
            return text;
        };
        JobResult result;
        result.outputs = std::move(outputs);
        result.successfulFiles = std::move(successfulFiles);
        result.failures = std::move(failures);
        result.total = total;
        result.usedFallback = usedFallback;
        // Messages A and B in a cancelled job become the cancelled prefix followed by "A; B"; with
        // no messages the plain word is used.
        if (cancelled)
            result.message = messages.empty() ? coreLocalized("Cancelled") : coreLocalized("Cancelled · ") + joined(messages, "; ");
        else if (!messages.empty())
            result.message = joined(messages, "; ");
        result.cancelled = cancelled;
        result.uploadedBucket = std::move(uploadedBucket);
        // Text is given only for a job that neither failed nor was cancelled. The test reads
        // result.failures because the member list has already been moved from.
        if (!cancelled && result.failures.empty() && !texts.empty())
            result.text = joined(texts, "\n\n");
        result.effects = std::move(effects);
        result.successfulItemCount = successfulItemCount;
        return result;
    }
};

// Opened access to URLs, closed from the last to the first when it goes.
class OpenedScopes {
public:
    explicit OpenedScopes(const ScopeAccess& access) : m_access(access) { }
    ~OpenedScopes()
    {
        for (auto url = m_opened.rbegin(); url != m_opened.rend(); ++url)
            m_access.stop(*url);
    }
    void open(const QUrl& url)
    {
        // Only a URL whose start succeeded is remembered, so stop is not called for one that was
        // refused.
        if (m_access.start(url))
            m_opened.push_back(url);
    }

private:
    // Held by reference: the ScopeAccess must outlive this object, which is why runRequest()
    // declares it first.
    const ScopeAccess& m_access;
    std::vector<QUrl> m_opened;
};

// A folder the results cannot be written to is told before the work (a video
// would otherwise fail at its end). The results' names are the operation's to
// choose and not known yet, so the sentence names the folder: naming the item
// would blame the source for the destination's refusal.
void jobRunnerCheckOutputFolder(const OutputLocation& location)
{
    const QByteArray folder = QFile::encodeName(location.directory.toLocalFile());
    // An empty path, as a URL that is not a local file gives, leaves nothing to check here.
    if (folder.isEmpty())
        return;
    struct statvfs volume {};
    int refused = 0;
    // A failing statvfs is not a refusal by itself: access() then decides, and its errno, for
    // example EACCES, becomes the reason. errno is read straight after the call, before anything
    // else can change it.
    if (::statvfs(folder.constData(), &volume) == 0 && (volume.f_flag & ST_RDONLY))
        refused = EROFS;
    else if (::access(folder.constData(), W_OK) != 0)
        refused = errno;
    // A folder not made yet is the operation's to make.
    if (refused == 0 || refused == ENOENT)
        return;
    // Within run() this reaches the handler for std::exception, so the request's items are listed
    // as failed and the next request still gets its turn.
    throw Error(FileRefusalText::aboutFolder(fileRefusalOf(std::error_code(refused, std::generic_category())),
        lastPathComponent(location.directory).toStdString()));
}

}

JobResult JobRunner::run(FileOperation& operation, const std::vector<FileItem>& items, const std::optional<QUrl>& explicitFolder,
    const std::map<QUrl, QUrl>& outputFolderByInput, const ProgressFunction& progress) const
{
    MonotonicJobProgress jobProgress(progress);
    jobProgress.reportValue(0);

    const OperationDescriptor descriptor = operation.descriptor();
    std::vector<std::vector<FileItem>> requests;
    // Five items make five requests of one item, or one request of five when combined. An empty
    // list makes no request at all, so the calls to front() below always have an item.
    if (descriptor.combinesItems) {
        if (!items.empty())
            requests.push_back(items);
    } else {
        for (const FileItem& item : items)
            requests.push_back({ item });
    }
    const int count = int(requests.size());
    const bool getsLocation = descriptor.kind != OperationKind::action && descriptor.producesFiles;
    const auto jobRequest = explicitFolder ? OutputLocationResolver::Request::folder(*explicitFolder) : OutputLocationResolver::Request::preferences();

    JobAccumulator accumulator;
    // The outer optional tells whether the resolver has answered yet, the inner one holds the
    // answer. An empty inner one leaves runRequest() to resolve a folder from the preferences.
    std::optional<std::optional<OutputLocation>> sharedLocation; // asked at most once per job
    for (int index = 0; index < count; ++index) {
        if (CurrentTask::isCancelled()) {
            accumulator.cancelled = true;
            break;
        }
        const std::vector<FileItem>& requestItems = requests[std::size_t(index)];
        try {
            std::optional<OutputLocation> location;
            if (getsLocation) {
                // In a combined request the first item that has a mapped folder decides for all.
                // With items A and B and only B mapped, B's folder is used, though it is resolved
                // against A's URL.
                auto mapped = std::find_if(requestItems.begin(), requestItems.end(),
                    [&](const FileItem& item) { return outputFolderByInput.count(item.url) > 0; });
                if (!outputFolderByInput.empty() && mapped != requestItems.end()) {
                    location = m_resolver.resolve(requestItems.front().url, OutputLocationResolver::Request::folder(outputFolderByInput.at(mapped->url)));
                } else {
                    if (!sharedLocation)
                        sharedLocation = m_resolver.locationForBatch(requestItems.front().url, jobRequest);
                    location = *sharedLocation;
                }
            }
            // Notices a cancel that arrived while the location was being resolved, before access
            // to the items is opened.
            CurrentTask::checkCancellation();
            // The progress function refers to jobProgress on this stack, so the operation must not
            // call it after returning. Half of the second of four requests reports (0.5 + 1) / 4 =
            // 0.375.
            JobResult result = runRequest(operation, requestItems, location,
                [&jobProgress, index, count](double fraction) { jobProgress.report(fraction, index, count); });
            bool perItem = !descriptor.combinesItems;
            // Sources can count as successful files only when each item has its own request and
            // the operation was due an output location.
            accumulator.fold(std::move(result), requestItems, perItem && getsLocation);
            if (accumulator.cancelled)
                break;
        } catch (const CancelledError&) {
            // Handled apart from other errors, so cancelling adds no failures for the request's
            // items.
            accumulator.cancelled = true;
            break;
        } catch (const std::exception& error) {
            // For a combined request the first item's name is the one offered to the error text.
            accumulator.failAll(requestItems, jobErrorText(error, lastPathComponent(requestItems.front().url).toStdString()));
        } catch (...) {
            accumulator.failAll(requestItems, "Unknown error");
        }
        // Failed requests get here too, so progress moves on past them: the first of four leaves
        // it at 0.25.
        jobProgress.reportValue(double(index + 1) / double(count));
    }
    // Also reached after a cancel, so the reported progress ends at 1 either way.
    jobProgress.reportValue(1);
    // Has to come before result(), which empties the lists this reads.
    accumulator.countWhole(operation, int(items.size()));
    return std::move(accumulator).result(int(items.size()));
}

JobResult JobRunner::runRequest(FileOperation& operation, const std::vector<FileItem>& items,
    std::optional<OutputLocation> location, const ProgressFunction& progress) const
{
    const ScopeAccess access = m_resolver.access();
    OpenedScopes itemScopes(access);
    for (const FileItem& item : items)
        itemScopes.open(item.url);

    const OperationDescriptor descriptor = operation.descriptor();
    if (descriptor.kind == OperationKind::action) {
        for (const FileItem& item : items) {
            // An action gets no output folder, but access to the place beside each original is
            // opened as well, and stays open until the operation returns.
            OutputLocation beside = m_resolver.besideOriginalLocation(item.url);
            if (beside.securityScope)
                itemScopes.open(*beside.securityScope);
        }
        return operation.runResult({ items, std::nullopt }, progress);
    }
    if (!descriptor.producesFiles)
        return operation.runResult({ items, std::nullopt }, progress);

    // Serves callers that pass no location. at() makes an empty item list throw std::out_of_range
    // instead of reading past the end.
    if (!location)
        location = m_resolver.resolve(items.at(0).url, OutputLocationResolver::Request::preferences());
    CurrentTask::checkCancellation();
    jobRunnerCheckOutputFolder(*location);
    // Declared after the items' scopes, so the folder's scope closes first.
    OpenedScopes folderScope(access);
    if (location->securityScope)
        folderScope.open(*location->securityScope);
    JobResult result = operation.runResult({ items, location->directory }, progress);
    // Replaces whatever list the operation filled in, so for file-producing work the two always
    // match.
    result.successfulFiles = result.outputs;
    // A fallback folder counts only if something was written there; a flag the operation set
    // itself is kept.
    result.usedFallback = result.usedFallback || (!result.outputs.empty() && location->usedFallback);
    return result;
}

}
