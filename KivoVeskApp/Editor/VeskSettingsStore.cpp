/*
 * Reads the output preferences from the defaults store and turns raw values into typed ones,
 * falling back to a default when a value is absent or not recognised. The quick-save folder takes
 * the most care: it is stored as the bytes of an absolute path, checked against the disk at each
 * read, and replaced by Downloads when it no longer holds. Reading the folder creates nothing;
 * preparedQuickSaveFolder() is the step that may make the default folder before a file is written.
 */
#include "KivoVeskApp/Editor/VeskSettingsStore.h"

#include "Platform/Defaults.h"

#include <QtCore/QStandardPaths>

#include <system_error>

namespace kivo {

std::string_view rawValue(VeskUploadDestination destination)
{
    switch (destination) {
    case VeskUploadDestination::automatic:
        return "auto";
    case VeskUploadDestination::r2:
        return "r2";
    case VeskUploadDestination::filebin:
        return "filebin";
    }
    return "auto";
}

// These words end the keys built by closeAfterKey(), so changing one would leave the stored
// setting behind under its old key.
std::string_view rawValue(VeskOutputKind kind)
{
    switch (kind) {
    case VeskOutputKind::copy:
        return "copy";
    case VeskOutputKind::save:
        return "save";
    case VeskOutputKind::drag:
        return "drag";
    }
    return "copy";
}

namespace {

std::filesystem::path downloadsFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Without a known Downloads location the home folder takes its place.
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    return std::filesystem::path(folder.toStdString());
}

}

std::filesystem::path VeskSettingsStore::quickSaveFolder() const
{
    auto mark = m_defaults->dataValue(quickSaveBookmarkKey);
    if (!mark || mark->empty())
        return downloadsFolder();
    std::filesystem::path folder(std::string(mark->begin(), mark->end()));
    std::error_code error;
    // A relative path would depend on the working directory, so it is refused. The error-code
    // overload does not throw, and a folder that cannot be examined counts as missing.
    if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error))
        return downloadsFolder();
    return folder;
}

std::filesystem::path VeskSettingsStore::preparedQuickSaveFolder() const
{
    namespace fs = std::filesystem;
    const fs::path folder = quickSaveFolder();
    std::error_code error;
    // A folder other than the default is handed back even if it vanished since quickSaveFolder()
    // looked, so the later write fails instead of the user's folder being made anew.
    if (fs::is_directory(folder, error) || folder != downloadsFolder())
        return folder;
    fs::create_directories(folder);
    if (!fs::is_directory(folder, error))
        throw fs::filesystem_error("cannot make the Downloads folder", folder,
            error ? error : std::make_error_code(std::errc::not_a_directory));
    return folder;
}

void VeskSettingsStore::setQuickSaveFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    // Made absolute before the check, because quickSaveFolder() ignores a stored path that is
    // relative.
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (error || !std::filesystem::is_directory(absolute, error))
        throw std::filesystem::filesystem_error("cannot keep the quick-save folder", folder,
            error ? error : std::make_error_code(std::errc::not_a_directory));
    // Tidies the text alone, without resolving links: "/data/pics/../shots" is stored as
    // "/data/shots".
    std::string text = absolute.lexically_normal().string();
    m_defaults->setData(quickSaveBookmarkKey, Defaults::Data(text.begin(), text.end()));
    // Reached once the new folder has passed the checks, so a refused folder leaves both keys as
    // they were.
    m_defaults->remove(previousFolderKey);
}

VeskFormat VeskSettingsStore::quickSaveFormat() const
{
    auto raw = m_defaults->stringValue(quickSaveFormatKey);
    if (!raw)
        return VeskFormat::png;
    // Covers text that names no format, where the test above covers an absent value.
    return veskFormatFromRawValue(*raw).value_or(VeskFormat::png);
}

VeskUploadDestination VeskSettingsStore::uploadDestination() const
{
    auto raw = m_defaults->stringValue(uploadDestinationKey);
    // An empty optional equals no string, so an absent value falls through to automatic, as do
    // "auto" and unknown words.
    if (raw == "r2")
        return VeskUploadDestination::r2;
    if (raw == "filebin")
        return VeskUploadDestination::filebin;
    return VeskUploadDestination::automatic;
}

std::string VeskSettingsStore::closeAfterKey(VeskOutputKind kind)
{
    // For copy the key is "vesk.closeAfter.copy".
    return "vesk.closeAfter." + std::string(rawValue(kind));
}

bool VeskSettingsStore::flag(const std::string& key, bool fallback) const
{
    return m_defaults->boolValue(key).value_or(fallback);
}

bool VeskSettingsStore::closesAfter(VeskOutputKind kind) const
{
    return flag(closeAfterKey(kind), true);
}

bool VeskSettingsStore::copyRawOnCapture() const
{
    return flag(copyRawOnCaptureKey, true);
}

// Off unless the user turns it on, unlike the other switches here, which default to on.
bool VeskSettingsStore::returnToSelect() const
{
    return flag(returnToSelectKey, false);
}

bool VeskSettingsStore::recentEnabled() const
{
    return flag(recentEnabledKey, true);
}

}
