#pragma once

// Real files for the file-action tests: URLs, extended attributes set and read
// by the attr tools (setfattr, getfattr), modes, and a folder on a second file
// system (/dev/shm, a tmpfs) for moves across volumes.

#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"

#include <QtCore/QFile>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <stdlib.h>
#include <sys/stat.h>

namespace kivo::test {

inline QUrl fileActionUrl(const std::filesystem::path& path)
{
    return QUrl::fromLocalFile(QFile::decodeName(path.c_str()));
}

inline void fileActionWrite(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string fileActionRead(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline unsigned fileActionMode(const std::filesystem::path& path)
{
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

inline bool fileActionHasAttrTools()
{
    return programIsAvailable("setfattr") && programIsAvailable("getfattr");
}

// Sets user.<name> on the item itself (-h: a link is not followed).
inline void fileActionSetXattr(const std::filesystem::path& path, const std::string& name, const std::string& value)
{
    const HelperRun run = runHelperProcess("setfattr",
        { "-h", "-n", QString::fromStdString(name), "-v", QString::fromStdString(value), QFile::decodeName(path.c_str()) });
    ASSERT_TRUE(run.succeeded) << run.error;
}

// The value of one attribute as getfattr reads it, nothing when absent.
inline std::optional<std::string> fileActionGetXattr(const std::filesystem::path& path, const std::string& name)
{
    const HelperRun run = runHelperProcess("getfattr",
        { "-h", "--only-values", "-n", QString::fromStdString(name), QFile::decodeName(path.c_str()) });
    if (!run.succeeded)
        return std::nullopt;
    return run.output;
}

// A private folder on the tmpfs at /dev/shm, when that is another file
// system than the temporary folder's.
class FileActionOtherVolume {
public:
    FileActionOtherVolume()
    {
        std::string pattern = "/dev/shm/kivo-test-XXXXXX";
        if (std::filesystem::is_directory("/dev/shm") && ::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~FileActionOtherVolume()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    FileActionOtherVolume(const FileActionOtherVolume&) = delete;
    FileActionOtherVolume& operator=(const FileActionOtherVolume&) = delete;

    bool differsFrom(const std::filesystem::path& other) const
    {
        struct stat mine {}, theirs {};
        return !m_path.empty() && ::stat(m_path.c_str(), &mine) == 0 && ::stat(other.c_str(), &theirs) == 0
            && mine.st_dev != theirs.st_dev;
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}

// Nearly every file-action test names files, writes and reads them: these
// three go by their short names there.
namespace kivo {
using test::fileActionRead;
using test::fileActionUrl;
using test::fileActionWrite;
}
