#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace kivo::test {

// Fixture files that a peer takes seconds to make (a movie that ffmpeg draws
// pixel by pixel) and that one process's suites ask for again and again with
// the same arguments. `make` writes the file for `key` at the path it is given
// and answers whether it did; it runs once per key and process, into a folder
// removed when the process ends (a failed make is not kept: the next caller
// tries again). Every caller gets a copy of its own at `file`, which it may
// cut, truncate or rewrite without touching the next one's. Answers whether
// `file` now holds the made file.
bool copyMadeOncePerProcess(const std::string& key, const std::filesystem::path& file,
    const std::function<bool(const std::filesystem::path&)>& make);

} // namespace kivo::test
