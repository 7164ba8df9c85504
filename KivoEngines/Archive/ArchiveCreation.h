#pragma once

#include "KivoCore/Recipes/RecipeOperation.h"
#include "KivoEngines/Archive/ArchiveToolProcess.h"
#include "Platform/Error.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The archives archive creation writes: ZIP, TAR and gzip-compressed TAR.
enum class ArchiveFormat { zip, tar, gz };

inline constexpr std::array<ArchiveFormat, 3> allArchiveFormats { ArchiveFormat::zip, ArchiveFormat::tar, ArchiveFormat::gz };

std::string_view rawValue(ArchiveFormat format);
std::optional<ArchiveFormat> archiveFormatFromRawValue(std::string_view raw);
// "zip", "tar" or "tar.gz".
std::string_view fileExtension(ArchiveFormat format);

class ArchiveCreationError : public Error {
public:
    enum class Case { unreadable, creationFailed, tookTooLong };
    static ArchiveCreationError unreadable(std::string fileName);
    static ArchiveCreationError creationFailed(std::string message);
    // The archiver ran past its time limit making the archive of that name.
    static ArchiveCreationError tookTooLong(std::string archiveName);

    Case errorCase() const { return m_case; }
    const std::string& payload() const { return m_payload; }
    friend bool operator==(const ArchiveCreationError& a, const ArchiveCreationError& b) { return a.m_case == b.m_case && a.m_payload == b.m_payload; }

private:
    ArchiveCreationError(Case errorCase, std::string payload, const std::string& message)
        : Error(message), m_case(errorCase), m_payload(std::move(payload)) { }
    Case m_case;
    std::string m_payload;
};

// "archive.convert.<format>": the selection, in order, packed into one
// archive by the system archiver. The items are copied into a private
// staging folder first (".DS_Store" files left out, equal names numbered, modes
// and modification times kept), so the archiver never reads the user's
// folders while they change. The staging folder lies in a hidden work folder
// in the folder the archive goes to.
class ArchiveCreation : public OptionlessRecipeOperation {
public:
    explicit ArchiveCreation(ArchiveFormat format) : format(format) { }

    OperationDescriptor descriptor() const override;
    bool isAvailable(const FileItem&) const override { return true; }
    std::vector<QUrl> run(const OperationRequest& request, const ProgressFunction& progress) override;
    RecipeCapabilities recipeCapabilities() const override;
    std::string recipeSummary() const override;

    // The archiver's arguments for the staged names (last path components).
    std::vector<std::string> archiverArguments(const std::string& output, const std::string& staging, const std::vector<std::string>& names) const;

    ArchiveFormat format;
    // The archiver is stopped when it runs longer.
    std::chrono::steady_clock::duration timeLimit = std::chrono::hours(2);
    // The archiver program; bsdtar takes the arguments archiverArguments gives.
    std::string archiver = ArchiveToolProcess::archiverPath;

    // The hidden work folder beside the output, "<prefix><UUID>".
    static constexpr std::string_view workFolderPrefix = ".kivo-archive-";

protected:
    std::shared_ptr<FileOperation> copy() const override { return std::make_shared<ArchiveCreation>(*this); }
};

}
