#pragma once

#include <filesystem>
#include <string_view>

namespace kivo {

// Writes a whole file (created or truncated) and reports a failed write with
// its real cause: a full disk is std::errc::no_space_on_device, naming the
// file, so that the job's message can say so. A write that only fails when
// the file is closed (buffered data meeting a full disk) fails here too, where
// a stream or a library's stdio file would report success.
// Throws std::filesystem::filesystem_error.
void engineWriteFile(const std::filesystem::path& file, std::string_view bytes);

}
