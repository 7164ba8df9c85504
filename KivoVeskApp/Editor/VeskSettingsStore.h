#pragma once

#include "KivoVesk/VeskFormat.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kivo {

class Defaults;

enum class VeskUploadDestination { automatic, r2, filebin };
std::string_view rawValue(VeskUploadDestination destination); // "auto", "r2", "filebin"

// The outputs after which the editor may close.
enum class VeskOutputKind { copy, save, drag };
std::string_view rawValue(VeskOutputKind kind); // "copy", "save", "drag"

// Typed access to the app's output preferences. Every read goes to the store
// when asked, so a change made in the settings window counts at the next read;
// an absent key or a value of another type reads as the key's default.
class VeskSettingsStore {
public:
    explicit VeskSettingsStore(Defaults& defaults) : m_defaults(&defaults) { }

    // The chosen folder while it still exists as a folder, else the user's
    // Downloads folder. Linux has no security scopes: the stored mark is the
    // folder's absolute path, and a mark whose folder is gone counts as stale.
    std::filesystem::path quickSaveFolder() const;
    // The quick-save folder, ready to take a file. A fresh account often has no
    // Downloads folder yet: when the answer is that default folder and it is
    // missing, it is made as the desktop makes its own folders (the umask's
    // permissions). A folder the user chose is never made. Throws
    // std::filesystem::filesystem_error when the folder cannot be made.
    std::filesystem::path preparedQuickSaveFolder() const;
    // Throws std::filesystem::filesystem_error when the path is not an existing
    // folder; nothing is changed then.
    void setQuickSaveFolder(const std::filesystem::path& folder);

    VeskFormat quickSaveFormat() const;
    VeskUploadDestination uploadDestination() const;
    bool closesAfter(VeskOutputKind kind) const;
    static std::string closeAfterKey(VeskOutputKind kind);
    bool copyRawOnCapture() const;
    bool returnToSelect() const;
    bool recentEnabled() const;

    static constexpr const char* quickSaveBookmarkKey = "vesk.quickSaveBookmark";
    static constexpr const char* quickSaveFormatKey = "vesk.quickSaveFormat";
    static constexpr const char* uploadDestinationKey = "vesk.uploadDestination";
    static constexpr const char* copyRawOnCaptureKey = "vesk.copyRawOnCapture";
    static constexpr const char* returnToSelectKey = "vesk.returnToSelect";
    static constexpr const char* recentEnabledKey = "vesk.recent.enabled";
    static constexpr const char* previousFolderKey = "vesk.migration.previousFolder.v1";

private:
    bool flag(const std::string& key, bool fallback) const;

    Defaults* m_defaults;
};

}
