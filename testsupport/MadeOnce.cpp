#include "testsupport/MadeOnce.h"

#include "testsupport/TemporaryFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kivo::test {

namespace {

// A file name for a key, the same in every process and build (FNV-1a).
std::string madeOnceName(const std::string& key)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// An exclusive lock on a file for the object's life; the kernel lets go of it
// should the process die while it makes the file.
class MadeOnceLock {
public:
    explicit MadeOnceLock(const std::filesystem::path& file)
        : m_fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        int result = -1;
        while (m_fd >= 0 && (result = ::flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) { }
        m_held = m_fd >= 0 && result == 0;
    }
    ~MadeOnceLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    MadeOnceLock(const MadeOnceLock&) = delete;
    MadeOnceLock& operator=(const MadeOnceLock&) = delete;
    bool held() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
};

std::string madeOnceKeyIn(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
}

// This binary's folder of the build folder's store, named after the binary and
// the time it was built: a binary built again (its makers may have changed)
// makes its files again, and the folders of its earlier builds are removed.
// A per-process folder where the store cannot be written.
const std::filesystem::path& madeOnceFallbackStore()
{
    static const TemporaryFolder folder;
    return folder.path();
}

std::filesystem::path madeOnceBinaryStore()
{
    static const std::filesystem::path store = [] {
        std::error_code error;
        const auto binary = std::filesystem::read_symlink("/proc/self/exe", error);
        struct stat built {};
        if (error || ::stat(binary.c_str(), &built) != 0)
            return madeOnceFallbackStore();
        const std::filesystem::path root = KIVO_TEST_FIXTURE_STORE;
        const std::string prefix = binary.filename().string() + '-';
        const std::string name = prefix + std::to_string(built.st_mtim.tv_sec) + '.' + std::to_string(built.st_mtim.tv_nsec)
            + '-' + std::to_string(built.st_size);
        std::filesystem::create_directories(root / name, error);
        if (error || ::access((root / name).c_str(), W_OK) != 0)
            return madeOnceFallbackStore();
        for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
            const std::string other = entry.path().filename().string();
            if (other != name && other.rfind(prefix, 0) == 0)
                std::filesystem::remove_all(entry.path(), error);
        }
        return root / name;
    }();
    return store;
}

} // namespace

bool copyMadeOnce(const std::filesystem::path& store, const std::string& key, const std::filesystem::path& file,
    const std::function<bool(const std::filesystem::path&)>& make)
{
    // The caller's extension is kept, and is part of the key: a peer may
    // choose the file's format by it.
    const std::string extension = file.extension().string();
    const std::string name = madeOnceName(key + '\n' + extension);
    const auto kept = store / (name + extension);
    const auto keptKey = store / (name + ".key");
    std::error_code error;
    {
        const MadeOnceLock lock(store / (name + ".lock"));
        if (!lock.held())
            return false;
        // The key is kept beside the file, so that two keys of one name never
        // take each other's file.
        if (!std::filesystem::exists(kept, error) || madeOnceKeyIn(keptKey) != key) {
            // Made under a name of its own and renamed into place: a make cut
            // short leaves no file that a later caller would take for whole.
            const auto staged = store / (name + ".making" + extension);
            std::filesystem::remove(staged, error);
            if (!make(staged) || !std::filesystem::exists(staged, error)) {
                std::filesystem::remove(staged, error);
                return false;
            }
            std::ofstream(keptKey, std::ios::binary | std::ios::trunc) << key;
            std::filesystem::rename(staged, kept, error);
            if (error)
                return false;
        }
    }
    std::filesystem::copy_file(kept, file, std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}

bool copyMadeOnce(const std::string& key, const std::filesystem::path& file,
    const std::function<bool(const std::filesystem::path&)>& make)
{
    return copyMadeOnce(madeOnceBinaryStore(), key, file, make);
}

} // namespace kivo::test
