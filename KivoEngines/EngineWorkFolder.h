#pragma once

#include <filesystem>
#include <string>

namespace kivo {

// A private folder of one engine run in the system's temporary folder, named by
// a new UUID and readable by its owner only, removed (ignoring failures) when
// the run ends however it ends, unless its contents were moved away already.
class EngineWorkFolder {
public:
    EngineWorkFolder();
    ~EngineWorkFolder();
    EngineWorkFolder(const EngineWorkFolder&) = delete;
    EngineWorkFolder& operator=(const EngineWorkFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // A new UUID-named path inside the folder with the given extension (none when empty).
    std::filesystem::path newFile(const std::string& extension) const;
    // Opens the folder to the user's usual folder mode before it is handed
    // over as an output itself.
    void makeShareable() const;

private:
    std::filesystem::path m_path;
};

// A UUID-named path in the system's temporary folder, with the extension.
std::filesystem::path engineTemporaryFile(const std::string& extension);

// Removes a file or folder, ignoring every failure (also when nothing is there).
void engineRemoveIfPresent(const std::filesystem::path& path);

}

#include <QtCore/QUrl>

namespace kivo {

// A file URL's path as the file system spells it, and back.
std::filesystem::path engineLocalPath(const QUrl& url);
QUrl engineFileUrl(const std::filesystem::path& path);

}
