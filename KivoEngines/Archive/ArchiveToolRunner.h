#pragma once

#include "KivoEngines/Archive/ArchiveListingParser.h"
#include "KivoEngines/Archive/ExtractionError.h"

#include <QtCore/QUrl>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// listing and extraction run the archiver; decompression runs its companion
// that expands a single compressed file (photo.jpg.gz) to standard output.
enum class ArchiveToolMode { listing, extraction, decompression };

// Runs the system archiver once for archive extraction and judges the run:
// a listing goes to an ArchiveListingParser as it streams; an extraction's
// output folder is measured against the budget while the tool runs (every
// 0.25 s, and once at the end). Both outputs are drained without blocking;
// the first 65,536 bytes of standard error are kept for the message. A
// decompression writes standard output into `watchedFolder / decompressedName`,
// counting it against the budget as it comes.
//
// Any failure, cancellation of the current task or the time limit asks the
// tool to terminate and waits for it before the error leaves. Throws
// ExtractionError (the parser's and the size check's, passwordProtected for
// error text that mentions a passphrase, password or encryption, failed with
// the error text otherwise), std::system_error for a failed read, CancelledError.
void runArchiveTool(const std::vector<std::string>& arguments, const QUrl& source, ArchiveListingLimits limits, ArchiveToolMode mode,
    const std::optional<std::filesystem::path>& watchedFolder, std::uint64_t budget,
    std::chrono::steady_clock::duration timeLimit = std::chrono::hours(2), const std::string& decompressedName = {});

// The bytes the regular files under `folder` take: each the larger of its
// size and its allocation; links and what they lead to count nothing.
// Folders that deny their owner reading, writing or entering (an archive's
// modes) are opened to the owner on the way, as the walk must enter them.
// Throws ExtractionError::tooLarge once the total passes the budget,
// std::filesystem::filesystem_error, CancelledError.
std::uint64_t measureExtractedSize(const std::filesystem::path& folder, std::uint64_t budget);

inline constexpr const char* archiveDecompressorPath = "/usr/bin/bsdcat";

// The reasons the tool gave, as a user reads them: its name before each line,
// the errno tails the tool adds to messages that have no errno (": Success",
// "Unknown error -1"), its closing "Error exit delayed from previous errors."
// and repeated lines are dropped; the reasons themselves are kept.
std::string archiveToolReason(std::string_view errorText);

// How an unsuccessful run's error text reads as an error.
ExtractionError archiveToolFailure(const std::string& errorText, const QUrl& source);

}
