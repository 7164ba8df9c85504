#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace kivo::test {

// Fixture files that a peer takes seconds to make (a movie that ffmpeg draws
// pixel by pixel) and that the test processes of a binary ask for again and
// again with the same arguments. `make` writes the file for `key` at the path
// it is given and answers whether it did; it runs once per key and test
// binary: what it made is kept in the build folder (test-fixtures), where the
// binary's other processes, and its later runs until it is built again, find
// it. One process makes a file while the others that ask for it wait; a
// failed make is not kept (the next caller tries again). Every caller gets a
// copy of its own at `file`, which it may cut, truncate or rewrite without
// touching the next one's. Answers whether `file` now holds the made file.
bool copyMadeOnce(const std::string& key, const std::filesystem::path& file,
    const std::function<bool(const std::filesystem::path&)>& make);

// The same, with the made files kept in `store` (an existing folder).
bool copyMadeOnce(const std::filesystem::path& store, const std::string& key, const std::filesystem::path& file,
    const std::function<bool(const std::filesystem::path&)>& make);

} // namespace kivo::test
