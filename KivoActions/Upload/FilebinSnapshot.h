#pragma once

#include <QtCore/QUuid>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// One file of a Filebin upload as a display shows it.
struct FilebinFile {
    enum class State { queued, uploading, done, failed, cancelled };

    QUuid id;
    std::string name;           // its name in the bin
    std::int64_t size = 0;      // bytes to send; 0 until known
    std::int64_t sent = 0;      // within 0 ... size; size once done
    double bytesPerSecond = 0;  // of the current attempt
    State state = State::queued;
    std::optional<std::string> error; // only when failed
    std::optional<std::string> link;  // once done

    // sent / size, at most 1; 0 while the size is unknown.
    double fractionCompleted() const;
    bool operator==(const FilebinFile&) const = default;
};

// "queued", "uploading", "done", "failed", "cancelled".
std::string_view filebinStateText(FilebinFile::State state);
// Exact texts only: "Queued" builds nothing.
std::optional<FilebinFile::State> filebinStateFromText(std::string_view text);

// The published state of one bin's upload.
struct FilebinSnapshot {
    std::string binID;
    std::string link;
    std::vector<FilebinFile> files; // in the order the files were given
    std::optional<std::chrono::system_clock::time_point> expiresAt; // the earliest the service reported
    bool locked = false;
    bool deleted = false;

    // A row is queued or uploading.
    bool isActive() const;
    int completedCount() const;
    // Bytes done (a done row's size, any other row's sent) over all sizes;
    // with no size known, 0 while active and 1 otherwise. Not capped.
    double fractionCompleted() const;
    bool operator==(const FilebinSnapshot&) const = default;
};

}
