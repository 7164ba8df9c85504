#pragma once

#include "Platform/Error.h"

namespace kivo {

// Why an undo (or the fingerprint it rests on) refused to touch a file. The
// message is complete and already localised; it is what the user reads.
class UndoError : public Error {
public:
    using Error::Error;
};

// Bytes kept as an undo fingerprint that are not one.
class FileFingerprintDecodingError : public Error {
public:
    using Error::Error;
};

}
