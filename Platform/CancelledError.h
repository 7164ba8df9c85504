#pragma once

#include "Platform/Error.h"

namespace kivo {

// Thrown by long work that stops because its caller set its CancellationToken.
// It travels unchanged to whoever started the work, and callers drop it silently
// instead of showing a message: it is no area's failure.
class CancelledError : public Error {
public:
    CancelledError() : Error("The operation was cancelled.") { }
};

}
