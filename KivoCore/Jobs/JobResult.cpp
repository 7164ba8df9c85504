/*
 * Builds a job's outcome record from the fields a caller gave, deriving the successful files and
 * their count where those were left out.
 */
#include "KivoCore/Jobs/JobResult.h"

#include <algorithm>

namespace kivo {

JobResult JobResult::make(Fields fields)
{
    JobResult result;
    // Without a given list this copies the outputs, so it must run before they are moved away
    // below.
    result.successfulFiles = fields.successfulFiles ? std::move(*fields.successfulFiles) : fields.outputs;
    // A total of 5 with 2 failures gives 3; more failures than the total gives 0.
    if (fields.successfulItemCount)
        result.successfulItemCount = *fields.successfulItemCount;
    else if (!fields.cancelled)
        result.successfulItemCount = std::max(0, fields.total - int(fields.failures.size()));
    result.outputs = std::move(fields.outputs);
    result.failures = std::move(fields.failures);
    result.total = fields.total;
    result.usedFallback = fields.usedFallback;
    result.message = std::move(fields.message);
    result.cancelled = fields.cancelled;
    result.uploadedBucket = std::move(fields.uploadedBucket);
    result.text = std::move(fields.text);
    result.effects = std::move(fields.effects);
    return result;
}

}
