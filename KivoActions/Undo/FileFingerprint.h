#pragma once

#include "KivoCore/Jobs/LocalEffect.h"

#include <QtCore/QUrl>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kivo {

// Proof that a file, link or folder tree is still exactly what an action left
// behind: its identity and one SHA-256 over the names, types, sizes, modes,
// modification times, inode numbers, extended attributes, link targets and
// contents of the whole tree. The root's own name is not part of it, so a
// rename or a move within the volume keeps the fingerprint.
struct FileFingerprint {
    LocalResourceIdentity identity;
    std::array<std::uint8_t, 32> digest {};

    enum class Cancellation { honoured, ignored };

    // Walks the item at the URL (links are never followed). Throws UndoError,
    // std::system_error (std::filesystem::filesystem_error for a file that
    // cannot be read) or, while cancellation is honoured, CancelledError.
    static FileFingerprint take(const QUrl& url, Cancellation cancellation = Cancellation::honoured);

    // The JSON form an effect keeps, or nothing when the fingerprint cannot be
    // taken. Never throws, never stops for cancellation.
    static std::optional<std::vector<std::uint8_t>> undoData(const QUrl& url);

    // {"identity":{"volumeNumber":..,"fileNumber":..},"digest":"<base64>"}
    std::vector<std::uint8_t> json() const;
    // Keys in any order; throws FileFingerprintDecodingError for anything else.
    static FileFingerprint fromJson(const std::vector<std::uint8_t>& bytes);

    bool operator==(const FileFingerprint&) const = default;
};

}
