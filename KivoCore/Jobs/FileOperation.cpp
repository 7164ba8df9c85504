/*
 * Supplies the defaults for operations that only implement run(): three items that give one output
 * still count as 3 of 3, and an exception from run() passes through.
 */
#include "KivoCore/Jobs/FileOperation.h"

namespace kivo {

JobResult FileOperation::runResult(const OperationRequest& request, const ProgressFunction& progress)
{
    std::vector<QUrl> outputs = run(request, progress);
    int count = int(request.items.size());
    return JobResult::make({ .outputs = std::move(outputs), .total = count, .successfulItemCount = count });
}

std::optional<std::string> FileOperation::jobMessage(const JobResult&) const
{
    return std::nullopt;
}

}
