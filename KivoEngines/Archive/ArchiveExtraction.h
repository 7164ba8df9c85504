#pragma once

#include "KivoCore/Recipes/RecipeOperation.h"
#include "KivoEngines/Archive/ArchiveListingParser.h"
#include "KivoEngines/Archive/ExtractionError.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kivo {

// "archive.extract": each archive unpacked into a folder named after it,
// beside it or in the output folder. The system archiver lists the archive
// first, and the listing is judged against the bounds and the expansion
// budget before anything is written; the archive is then unpacked into a
// hidden work folder in the output folder while its growth is measured; the unpacked tree is
// checked (nothing may lead outside it; links that point outside are
// removed) and only then moved into place.
class ArchiveExtraction : public OptionlessRecipeOperation {
public:
    ArchiveExtraction() = default;
    ArchiveExtraction(std::optional<std::uint64_t> expansionBudget, ArchiveListingLimits listingLimits)
        : expansionBudget(expansionBudget), listingLimits(listingLimits) { }

    OperationDescriptor descriptor() const override;
    bool isAvailable(const FileItem& item) const override;
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;

    // Unpacks one archive and returns the placed folder.
    QUrl extractArchive(const QUrl& archive, const std::optional<QUrl>& outputDirectory) const;

    // The room of the volume the archive is unpacked on.
    struct VolumeSpace {
        std::uint64_t available = 0; // free for us
        std::uint64_t size = 0;
    };
    // What one archive may unpack to: a reserve of the work folder's volume
    // stays free, and no archive takes more than 50 GB. Throws filesystem_error.
    static std::uint64_t effectiveExpansionBudget(const std::filesystem::path& workFolder, std::optional<std::uint64_t> configured);
    // The budget from a volume's room.
    static std::uint64_t derivedBudget(VolumeSpace volume);
    // What stays free of a volume of `size` bytes: 2 GB, or a twentieth of a
    // smaller volume, so that a USB stick or a small partition takes archives
    // too and the system's own volume never fills.
    static std::uint64_t freeSpaceReserve(std::uint64_t size);
    // A folder's volume. Throws filesystem_error.
    static VolumeSpace volumeSpace(const std::filesystem::path& folder);
    // The refusal of the archive `archiveName` that reached `total` bytes:
    // the total itself when the configured budget or the ceiling was the
    // bound, else the room it needs on the output's volume (the total and the
    // reserve kept free) beside the room the volume has.
    static ExtractionError sizeRefusal(const std::string& archiveName, std::uint64_t total, VolumeSpace volume,
        std::optional<std::uint64_t> configured);

    static constexpr std::uint64_t largestReserve = 2'000'000'000;
    static constexpr std::uint64_t reserveShare = 20; // a twentieth of the volume
    static constexpr std::uint64_t expansionCeiling = 50'000'000'000;
    // The hidden work folder beside the output, "<prefix><UUID>".
    static constexpr std::string_view workFolderPrefix = ".kivo-extraction-";
    // Throws ExtractionError::unsafePath for an item that resolves outside
    // `root`; removes links that point outside it.
    static void validateExtractedTree(const std::filesystem::path& root);
    // Whether a link, resolved within the tree one component at a time, stays
    // inside `root` (absolute targets, climbing above the root and chains of
    // more than 40 links do not).
    static bool symlinkStaysInside(const std::filesystem::path& link, const std::filesystem::path& root);
    // Removes a work folder, opening up folder permissions when needed.
    static void removeWorkFolder(const std::filesystem::path& folder);

    std::optional<std::uint64_t> expansionBudget;
    ArchiveListingLimits listingLimits;

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<ArchiveExtraction>(*this); }
};

}
