/*
 * Runs a chain of image operations as if it were one operation. runResult() takes the items in
 * turn, and runChain() leads one item through the steps, the single output of each becoming the
 * input of the next, before the last image goes to m_publish. An error inside a step gets the
 * step's name and ends that item's chain; runResult() lists it as a failure and goes on to the
 * next item. Cancellation travels as CancelledError instead and ends the whole run, keeping what
 * was already published. The intermediate files live in a folder that is removed when runChain()
 * returns or throws.
 */
#include "KivoCore/Recipes/WorkflowRunner.h"

#include "KivoCore/Jobs/JobErrorText.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoCore/Jobs/MonotonicJobProgress.h"
#include "KivoCore/Jobs/OutputNamer.h"
#include "KivoCore/KivoCoreStrings.h"
#include "KivoCore/Recipes/RecipeError.h"
#include "Platform/CancelledError.h"
#include "Platform/PrivateFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <cmath>

#include <sys/stat.h>

namespace kivo {

namespace {

// Removes the chain's private folder on every way out.
struct ChainFolder {
    std::filesystem::path path;
    ~ChainFolder()
    {
        // The non-throwing overload matters: this destructor also runs while an exception unwinds,
        // and a second one would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Fails when the path already exists, so a chain never works in a folder it did not make. The
// parent must exist.
void makeFolder(const std::filesystem::path& path)
{
    if (::mkdir(path.c_str(), 0700) != 0)
        throw std::filesystem::filesystem_error("Cannot create the folder", path, std::error_code(errno, std::generic_category()));
}

QUrl canonicalUrl(const QUrl& url)
{
    // Links are resolved so that two spellings of one place compare equal. The canonical path is
    // empty for a missing file, hence the cleaned path as fallback.
    QString canonical = QFileInfo(url.toLocalFile()).canonicalFilePath();
    return QUrl::fromLocalFile(canonical.isEmpty() ? QDir::cleanPath(url.toLocalFile()) : canonical);
}

}

WorkflowExecutionError WorkflowExecutionError::invalidOutput(const std::string& message)
{
    return WorkflowExecutionError(message.empty() ? coreLocalized("The step must produce exactly one image.") : message);
}

WorkflowExecutionError WorkflowExecutionError::step(const std::string& stepName, const std::string& message)
{
    return WorkflowExecutionError(stepName + ": " + message);
}

WorkflowRunner::WorkflowRunner(ValidatedWorkflow workflow, Publish publish, std::filesystem::path privateRoot)
    : m_workflow(std::move(workflow)), m_publish(std::move(publish)), m_privateRoot(std::move(privateRoot))
{
    // Without a caller's function the image is placed by OutputPlacer, with the extension and
    // folder passed on.
    if (!m_publish) {
        m_publish = [](const QUrl& finalImage, const QUrl& input, const std::string& extension, const std::optional<QUrl>& folder) {
            return OutputPlacer::place(finalImage, input, { extension, std::nullopt, folder });
        };
    }
}

OperationDescriptor WorkflowRunner::descriptor() const
{
    OperationKind kind = m_workflow.operations.empty() ? OperationKind::tool : m_workflow.operations.front()->descriptor().kind;
    return { "workflow.chain", kind, m_workflow.summary, "flowchart", true, false, false, true, true };
}

bool WorkflowRunner::isAvailable(const FileItem& item) const
{
    // Only the first step can be asked here, since the inputs of later steps do not exist yet;
    // runChain() asks those when their turn comes.
    return item.kind == FileKind::image && !m_workflow.operations.empty() && m_workflow.operations.front()->isAvailable(item);
}

std::vector<QUrl> WorkflowRunner::run(const OperationRequest& request, const ProgressFunction& progress)
{
    return runResult(request, progress).outputs;
}

JobResult WorkflowRunner::runResult(const OperationRequest& request, const ProgressFunction& progress)
{
    const std::size_t steps = m_workflow.operations.size();
    if (steps < 1 || steps > 8)
        throw RecipeError::invalidStepCount(std::int64_t(steps));
    MonotonicJobProgress jobProgress(progress);
    std::vector<std::string> notes;
    std::vector<QUrl> outputs;
    std::vector<JobFailure> failures;
    bool cancelled = false;
    const int count = int(request.items.size());
    for (int index = 0; index < count; ++index) {
        if (CurrentTask::isCancelled()) {
            cancelled = true;
            break;
        }
        const FileItem& item = request.items[std::size_t(index)];
        try {
            outputs.push_back(runChain(item, request.outputDirectory, notes, [&](double value) { jobProgress.report(value, index, count); }));
        } catch (const CancelledError&) {
            // A cancelled item is not a failure: it is not listed, and no further item starts.
            cancelled = true;
            break;
        } catch (const std::exception& error) {
            failures.push_back({ lastPathComponent(item.url).toStdString(), jobErrorText(error) });
        }
        // Reported after a failure too, so a failed item still moves the progress: the second of
        // four gives 0.5.
        jobProgress.reportValue(double(index + 1) / double(count));
    }
    std::optional<std::string> message;
    // One note per line; without notes the message stays unset rather than empty.
    for (const std::string& note : notes)
        message = message ? *message + "\n" + note : note;
    // Each successful item adds exactly one output. After a cancellation, successes and failures
    // together can be fewer than the total.
    int succeeded = int(outputs.size());
    return JobResult::make({ .outputs = outputs, .failures = failures, .total = count, .message = message,
        .cancelled = cancelled, .successfulItemCount = succeeded, .successfulFiles = outputs });
}

QUrl WorkflowRunner::runChain(const FileItem& input, const std::optional<QUrl>& folder, std::vector<std::string>& notes, const std::function<void(double)>& progress)
{
    std::filesystem::path root = m_privateRoot.empty() ? PrivateFolder::runtime() : m_privateRoot;
    // The guard exists before the folder does, so a throw from here on still cleans up. The UUID
    // lets several chains share one root.
    ChainFolder chain { root / ("kivo-chain-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()) };
    makeFolder(chain.path);
    FileItem current = input;
    const int steps = int(m_workflow.operations.size());
    for (int index = 0; index < steps; ++index) {
        CurrentTask::checkCancellation();
        const std::shared_ptr<FileOperation>& operation = m_workflow.operations[std::size_t(index)];
        const OperationDescriptor descriptor = operation->descriptor();
        const std::string stepName = coreLocalizedFormat("Step %@ · %@", { std::to_string(index + 1), descriptor.title });
        try {
            // Judged on the file the previous step really produced. Thrown inside the try, so the
            // error gets the step's name.
            if (current.kind != FileKind::image || !operation->isAvailable(current))
                throw RecipeError::incompatibleStep(index, descriptor.id);
            // A folder per step keeps equal file names apart and lets the check below tell that
            // the output came from this step.
            std::filesystem::path stepFolder = chain.path / std::to_string(index);
            makeFolder(stepFolder);
            QUrl stepFolderUrl = QUrl::fromLocalFile(QString::fromStdString(stepFolder.string()));
            OperationRequest request { { current }, stepFolderUrl };
            auto stepProgress = [&](double fraction) {
                // NaN needs its own test because comparisons with it are false. Halfway through
                // the second of four steps gives (1 + 0.5) / 4 = 0.375.
                fraction = std::isnan(fraction) || fraction < 0 ? 0 : std::min(fraction, 1.0);
                progress((double(index) + fraction) / double(steps));
            };
            // Only stage operations are told whether they are the last step; others run as they
            // would alone.
            auto stage = std::dynamic_pointer_cast<WorkflowStageOperation>(operation);
            JobResult result = stage ? stage->runWorkflowStage(request, index == steps - 1, stepProgress) : operation->runResult(request, stepProgress);
            // Noted before the checks, so the message survives even if the step is then refused.
            if (result.message && !result.message->empty())
                notes.push_back(input.url.fileName().toStdString() + " · " + stepName + ": " + *result.message);
            if (result.cancelled)
                throw CancelledError();
            // Any failure refuses the step, even if it also returned an output.
            if (!result.failures.empty()) {
                std::string joined;
                for (const JobFailure& failure : result.failures)
                    joined += (joined.empty() ? "" : "; ") + failure.message;
                throw WorkflowExecutionError::invalidOutput(joined);
            }
            // No output or several leave the URL empty, which the check below refuses.
            QUrl output = result.outputs.size() == 1 ? canonicalUrl(result.outputs.front()) : QUrl();
            struct stat info {};
            // The file must lie directly in this step's folder, be a regular file and come without
            // reported effects. Both paths are canonical, so a root reached through a link still
            // matches.
            bool isPrivateFile = !output.isEmpty() && result.effects.empty()
                && QFileInfo(output.toLocalFile()).path() == canonicalUrl(stepFolderUrl).toLocalFile()
                && ::lstat(QFile::encodeName(output.toLocalFile()).constData(), &info) == 0 && S_ISREG(info.st_mode);
            if (!isPrivateFile)
                throw WorkflowExecutionError::invalidOutput(coreLocalized("The step did not produce one private image file."));
            FileItem produced(output);
            if (produced.kind != FileKind::image)
                throw WorkflowExecutionError::invalidOutput(coreLocalized("The step did not produce an image."));
            current = produced;
        } catch (const CancelledError&) {
            // Passed on unwrapped; as a WorkflowExecutionError it would be listed as a failure of
            // the item.
            throw;
        } catch (const std::exception& error) {
            throw WorkflowExecutionError::step(stepName, jobErrorText(error));
        }
    }
    // Last chance to stop before a file leaves the private folder.
    CurrentTask::checkCancellation();
    try {
        // Takes the name from the original input and the extension from the final image. The
        // function must be done with the image when it returns, because the chain folder goes
        // next.
        return m_publish(current.url, input.url, current.fileExtension(), folder);
    } catch (const std::exception& error) {
        throw WorkflowExecutionError::step(coreLocalized("Publish final image"), jobErrorText(error));
    }
}

}
