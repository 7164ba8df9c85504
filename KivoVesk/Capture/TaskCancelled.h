#pragma once

#include "Platform/Error.h"

namespace kivo {

// The cancellation error: thrown by capture work that stops because its caller
// cancelled it (a CancellationToken was set). It is not a CaptureError: callers
// drop it silently instead of showing a message.
class TaskCancelled : public Error {
public:
    TaskCancelled() : Error("The operation was cancelled.") { }
};

}
