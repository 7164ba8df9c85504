#pragma once

#include "KivoCore/Jobs/JobResult.h"
#include "KivoCore/Jobs/OperationDescriptor.h"

#include <functional>

namespace kivo {

// A fraction from 0 to 1 of the work on one request; callable from any thread,
// any number of times, while the operation runs.
using ProgressFunction = std::function<void(double)>;

// Every conversion, tool and file action of the family. Operations run as
// blocking calls on a job's worker thread; they check CurrentTask for
// cancellation and throw CancelledError when it is set.
class FileOperation {
public:
    virtual ~FileOperation() = default;

    virtual OperationDescriptor descriptor() const = 0;
    virtual bool isAvailable(const FileItem& item) const = 0;
    // The output URLs of the request; throws the operation's error.
    virtual std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) = 0;
    // What the job runner calls. By default the outputs of run(), with every
    // item of the request counted as successful; operations that report
    // failures, texts, effects or cancellation provide their own.
    virtual JobResult runResult(const OperationRequest& request, const ProgressFunction& progress);
    // The message of a whole job the runner ran request by request, from
    // what its requests did together (`job`: their outputs and successful
    // item count, folded). An operation whose message counts what it did
    // gives one, so that the count is the job's, not each request's; none
    // keeps the requests' own messages.
    virtual std::optional<std::string> jobMessage(const JobResult& job) const;
};

}
