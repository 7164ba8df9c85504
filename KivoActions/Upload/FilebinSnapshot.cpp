/*
 * Computes what a snapshot shows from its rows alone: states as text and back, the number of
 * finished rows and the progress of one row or of the whole run. Nothing is cached, so each call
 * reflects the rows as they stand.
 */
#include "KivoActions/Upload/FilebinSnapshot.h"

#include <algorithm>
#include <array>

namespace kivo {

namespace {
// Both directions of the conversion search this one table, so a new state needs its entry here.
constexpr std::array<std::pair<FilebinFile::State, std::string_view>, 5> filebinStateTexts { {
    { FilebinFile::State::queued, "queued" },
    { FilebinFile::State::uploading, "uploading" },
    { FilebinFile::State::done, "done" },
    { FilebinFile::State::failed, "failed" },
    { FilebinFile::State::cancelled, "cancelled" },
} };
}

double FilebinFile::fractionCompleted() const
{
    // An empty file, or one whose size is not yet known, shows 0 and avoids a division by zero.
    if (size < 1)
        return 0;
    return std::min(1.0, double(sent) / double(size));
}

std::string_view filebinStateText(FilebinFile::State state)
{
    for (const auto& [value, text] : filebinStateTexts) {
        if (value == state)
            return text;
    }
    return "queued";
}

std::optional<FilebinFile::State> filebinStateFromText(std::string_view text)
{
    for (const auto& [value, known] : filebinStateTexts) {
        if (known == text)
            return value;
    }
    return std::nullopt;
}

bool FilebinSnapshot::isActive() const
{
    return std::any_of(files.begin(), files.end(), [](const FilebinFile& file) {
        return file.state == FilebinFile::State::queued || file.state == FilebinFile::State::uploading;
    });
}

int FilebinSnapshot::completedCount() const
{
    return int(std::count_if(files.begin(), files.end(), [](const FilebinFile& file) { return file.state == FilebinFile::State::done; }));
}

double FilebinSnapshot::fractionCompleted() const
{
    std::int64_t total = 0;
    std::int64_t done = 0;
    for (const FilebinFile& file : files) {
        total += file.size;
        // A finished row of 100 bytes and one with 60 of 300 sent give 160 / 400 = 0.4.
        done += file.state == FilebinFile::State::done ? file.size : file.sent;
    }
    if (files.empty() || total < 1)
        return isActive() ? 0 : 1;
    return double(done) / double(total);
}

}
