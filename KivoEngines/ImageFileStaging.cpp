/*
 * Picks the permissions for an image file, then hands its bytes to the atomic writer.
 */
#include "KivoEngines/ImageFileStaging.h"

#include "Platform/AtomicFile.h"

namespace kivo {

void writeImageFileAtomically(const std::filesystem::path& target, std::string_view bytes)
{
    namespace fs = std::filesystem;
    AtomicWriteOptions options;
    options.replace = ReplaceMode::replace;
    options.permissions = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    std::error_code error;
    // With an error code, a missing or unreachable target does not throw, and the default mode
    // above stands.
    auto existing = fs::status(target, error);
    if (!error && fs::is_regular_file(existing))
        options.permissions = existing.permissions() & fs::perms::mask;
    writeFileAtomically(target, bytes, options);
}

}
