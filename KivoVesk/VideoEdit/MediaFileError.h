#pragma once

#include "Platform/Error.h"

#include <string>

namespace kivo {

// A media file that the media libraries cannot open, read or write; the message
// names the file's last path component and the library's reason.
class MediaFileError : public Error {
public:
    using Error::Error;
    static MediaFileError fromCode(const std::string& what, int code);
};

}
