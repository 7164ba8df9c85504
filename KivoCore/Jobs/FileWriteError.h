#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace kivo {

// A file that could not be written, said the way a user reads it, in the
// interface language (FileRefusalText::aboutWrite): which file, and why in
// plain words (no room on the disk, no permission, a read-only disk, a folder
// that is gone), never the system's own "filesystem error" text nor the name
// of a staging file. It is a filesystem_error all the same, with the code and
// path, for callers that look at those.
class FileWriteError : public std::filesystem::filesystem_error {
public:
    // `target` is the file the user asked for; `code` says what went wrong.
    FileWriteError(const std::filesystem::path& target, std::error_code code);

    const char* what() const noexcept override { return m_message.c_str(); }

    // The message for a failure to write `target` with `code`.
    static std::string describe(const std::filesystem::path& target, std::error_code code);

private:
    std::string m_message;
};

}
