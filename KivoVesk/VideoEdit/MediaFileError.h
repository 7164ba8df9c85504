#pragma once

#include "Platform/Error.h"

#include <string>
#include <system_error>

namespace kivo {

// A media file that the media libraries cannot open, read or write; the message
// names the file's last path component and the library's reason.
class MediaFileError : public Error {
public:
    using Error::Error;
    static MediaFileError fromCode(const std::string& what, int code);
    // A file operation around the libraries (a rename into place) that the system refused.
    static MediaFileError fromSystemError(const std::string& what, std::error_code code);

    // The disk (or the user's quota on it) had no room for what was written.
    bool outOfSpace() const { return m_outOfSpace; }

private:
    static MediaFileError withErrno(std::string message, int number);

    bool m_outOfSpace = false;

};

}
