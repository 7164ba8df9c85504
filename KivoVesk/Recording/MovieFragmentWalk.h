#pragma once

#include <cstdint>
#include <filesystem>

namespace kivo {

// What the top-level boxes of an MP4 file say, their headers and fragment
// headers alone read (a few bytes a quarter second of movie).
struct MovieFragmentWalk {
    // Whether the movie holds fragments (a recorder's file before its finish).
    bool fragmented = false;
    // Where the last top-level box that lies whole in the file ends.
    std::uint64_t wholeEnd = 0;
    // The pictures and sound pieces the whole fragments hold.
    std::uint64_t fragmentSamples = 0;

    // Throws MediaFileError when the file cannot be read.
    static MovieFragmentWalk read(const std::filesystem::path& movie);
};

}
