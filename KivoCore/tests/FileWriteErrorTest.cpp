// A failed write as the user reads it names their file and their folder: a
// result written in a job's hidden stage, which the destination refused midway
// (made read-only, say), is said in the folder the stage is in.

#include "KivoCore/Jobs/FileWriteError.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kivo {
namespace {

namespace fs = std::filesystem;

TEST(FileWriteError, AResultWrittenInAStageNamesTheFolderTheStageIsIn)
{
    const fs::path folder = "/home/user/Фото";
    const std::string stage = ".kivo-work-3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    struct Case {
        fs::path target;
        const char* folderSaid;
    };
    const Case cases[] = {
        { folder / stage / "שלום.jpg", "Фото" },
        // A folder of the work inside the stage, and a stage inside another.
        { folder / stage / "0E2B33B0-2D1F-4C7C-9C2D-6B1D3E1F0A11" / "שלום.jpg", "Фото" },
        { folder / stage / ".kivo-image-staging-7C9E6679-7425-40DE-944B-E07FC1F90AE7" / "שלום.jpg", "Фото" },
        // Names that only look like a stage are the user's own folders.
        { folder / ".kivo-work-3f2504e0-4f89-41d3-9a0c-0305e82c3301" / "שלום.jpg", ".kivo-work-3f2504e0-4f89-41d3-9a0c-0305e82c3301" },
        { folder / "kivo-work-3F2504E0-4F89-41D3-9A0C-0305E82C3301" / "שלום.jpg", "kivo-work-3F2504E0-4F89-41D3-9A0C-0305E82C3301" },
        { folder / "שלום.jpg", "Фото" },
    };
    for (const Case& c : cases) {
        for (const int code : { EROFS, EACCES, ENOENT }) {
            const std::string message = FileWriteError(c.target, std::error_code(code, std::generic_category())).what();
            SCOPED_TRACE(c.target.string() + " " + std::to_string(code) + ": " + message);
            EXPECT_NE(message.find("“\u2068שלום.jpg\u2069”"), std::string::npos);
            EXPECT_NE(message.find(std::string("“\u2068") + c.folderSaid + "\u2069”"), std::string::npos);
        }
    }
}

}
}
