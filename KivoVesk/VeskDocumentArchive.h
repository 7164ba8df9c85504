#pragma once

#include "KivoVesk/VeskDocument.h"

#include "Platform/Error.h"

#include <QtGui/QImage>

#include <cstdint>
#include <filesystem>

namespace kivo {

// The on-disk package of a document: a directory holding "manifest.json"
// (compact JSON, sorted keys) and one "<UPPER-CASE-UUID>.png" per image layer.
//
// Packages come back from disk, where anything may have changed them, so reading
// checks structure, links, sizes and pixel counts before it spends memory on them,
// and writing checks the same limits so a written package can always be read.
// Writing stages a new directory beside the destination and swaps it in whole.
class VeskDocumentArchive {
public:
    class ArchiveError : public Error {
    public:
        enum class Case {
            unsupportedVersion, // payload: the version read
            invalidManifest,    // structure, manifest JSON, a file size or a layer reference
            invalidDocument,    // a non-finite number, a repeated id, or too large an output
            invalidImage,       // a layer PNG cannot be written or is not one valid PNG
            imageTooLarge,      // the layers' pixels exceed the budget (or an image has none)
            archiveTooLarge,    // the package's bytes or the annotations' text exceed the budget
        };

        explicit ArchiveError(Case errorCase, std::int64_t version = 0);
        static ArchiveError unsupportedVersion(std::int64_t version) { return ArchiveError(Case::unsupportedVersion, version); }

        Case errorCase() const { return m_case; }
        // Meaningful for unsupportedVersion only.
        std::int64_t version() const { return m_version; }

        // Case, and the version for unsupportedVersion. Callers word the message;
        // what() is a developer description only.
        bool operator==(const ArchiveError& other) const;

    private:
        Case m_case;
        std::int64_t m_version;
    };

    static constexpr std::uint64_t maximumPackageBytes = 200'000'000;
    static constexpr std::uint64_t maximumTextBytes = 200'000'000;
    static constexpr std::uint64_t maximumLayerPixels = 100'000'000;
    static constexpr std::uint64_t maximumOutputSide = 32768;
    static constexpr std::uint64_t maximumOutputPixels = 100'000'000;

    static constexpr const char* manifestFileName = "manifest.json";

    // Creates or replaces the package directory. Throws ArchiveError,
    // std::filesystem::filesystem_error, or the JSON encoder's error. A failed
    // write leaves whatever was at `package` as it was.
    static void write(const VeskDocument& document, const std::filesystem::path& package);

    // Throws ArchiveError or std::filesystem::filesystem_error; never a partial document.
    static VeskDocument read(const std::filesystem::path& package);

    // The limits shared by both directions. Throws ArchiveError.
    static void validate(const VeskDocument& document);

    // Reads one layer PNG of the expected size, refusing more than
    // `remainingPixelBudget` pixels before decoding any.
    static QImage loadLayerImage(const std::filesystem::path& file, std::uint64_t expectedByteCount, std::uint64_t remainingPixelBudget);

    // Size of a regular file that is not a symbolic link; invalidManifest otherwise.
    static std::uint64_t regularFileSize(const std::filesystem::path& file);
};

// Removes a file or a directory tree (never following links), ignoring every error.
void removeItemIfPresent(const std::filesystem::path& path);

}
