#pragma once

#include <filesystem>

namespace kivo {

// The recorder's claim on the movie file it writes (a lock held from the
// file's opening until the writer closes it), so that the start's sweep can
// tell a movie still being written, by this or another process, from one an
// app killed mid-recording left behind.
class RecordingFileClaim {
public:
    // Claims the file just opened for writing; a file that cannot be opened
    // again is left unclaimed (its movie is still written).
    explicit RecordingFileClaim(const std::filesystem::path& movie);
    ~RecordingFileClaim();
    RecordingFileClaim(const RecordingFileClaim&) = delete;
    RecordingFileClaim& operator=(const RecordingFileClaim&) = delete;

    // Whether the claim was taken: no other writer holds the file.
    bool held() const { return m_fd >= 0; }

    // A movie no writer claims whose file holds not one whole picture: the
    // start of a recording whose app was killed before its first fragment
    // was written. A movie that may hold pictures, or whose first boxes lie
    // further in than the head read here, is never one.
    static bool abandonedWithoutPicture(const std::filesystem::path& movie);

private:
    int m_fd = -1;
};

}
