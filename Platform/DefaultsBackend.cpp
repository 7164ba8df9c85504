#include "Platform/DefaultsBackend.h"

#include "Platform/AtomicFile.h"
#include "Platform/BoundedJson.h"
#include "Platform/JsonWriter.h"
#include "Platform/Log.h"
#include "Platform/MainThread.h"
#include "Platform/PrivateFolder.h"

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>
#include <sstream>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

namespace fs = std::filesystem;

namespace {

const Logger& defaultsLog()
{
    static const Logger logger("dev.kivo.Platform", "Defaults");
    return logger;
}

// What tells one version of the file from the next: every write renames a new
// file into place, so the inode changes even when size and time do not.
struct FileSignature {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};

    bool operator==(const FileSignature& other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size
            && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }

    static FileSignature of(const fs::path& file)
    {
        FileSignature signature;
        struct stat info;
        if (::stat(file.c_str(), &info) == 0) {
            signature.exists = true;
            signature.device = info.st_dev;
            signature.inode = info.st_ino;
            signature.size = info.st_size;
            signature.modified = info.st_mtim;
        }
        return signature;
    }
};

class FileBackend final : public DefaultsBackend {
public:
    FileBackend(fs::path file, bool ensurePrivateFolder)
        : m_file(std::move(file))
        , m_ensurePrivateFolder(ensurePrivateFolder)
    {
    }

    nlohmann::json load() override
    {
        std::lock_guard guard(m_mutex);
        if (!folderUsable())
            return nlohmann::json::object();
        // Signature first: a change that lands while we read shows up as changed next time.
        m_signature = FileSignature::of(m_file);
        std::ifstream in(m_file, std::ios::binary);
        if (!in)
            return nlohmann::json::object();
        std::ostringstream buffer;
        buffer << in.rdbuf();
        auto parsed = parseBoundedJsonOrDiscarded(buffer.str());
        if (!parsed.is_object()) {
            // A damaged file reads as empty; it stays on disk as it is until the next write.
            defaultsLog().error("unreadable preferences file " + redacted(m_file.string()) + "; reading it as empty");
            return nlohmann::json::object();
        }
        return parsed;
    }

    void store(const nlohmann::json& values) override
    {
        std::lock_guard guard(m_mutex);
        if (m_ensurePrivateFolder)
            PrivateFolder::ensure(m_file.parent_path());
        writeFileAtomically(m_file, writeJson(values, { .pretty = true }) + "\n");
        m_signature = FileSignature::of(m_file);
    }

    std::shared_ptr<void> lockForUpdate() override
    {
        // An advisory lock on the folder itself: no extra file beside the suites,
        // and every writer of a suite in this folder takes the same lock.
        int fd = ::open(m_file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return nullptr; // no folder yet: the write that follows reports the problem
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd);
                return nullptr;
            }
        }
        return std::shared_ptr<void>(nullptr, [fd](void*) { ::close(fd); });
    }

    bool changedElsewhere() const override
    {
        std::lock_guard guard(m_mutex);
        return !(FileSignature::of(m_file) == m_signature);
    }

    std::shared_ptr<void> watch(std::function<void()> onChange) override
    {
        if (!QCoreApplication::instance())
            return nullptr;
        auto holder = std::make_shared<Watch>();
        auto folder = QString::fromStdString(m_file.parent_path().string());
        auto fileName = QString::fromStdString(m_file.filename().string());
        auto create = [weak = std::weak_ptr<Watch>(holder), folder, fileName, onChange = std::move(onChange)] {
            auto alive = weak.lock();
            if (!alive)
                return;
            auto* watcher = new QFileSystemWatcher;
            watcher->addPath(folder);
            // The folder changes when the file is renamed into place; a change to the
            // file in place (an editor saving over it) shows on the file itself.
            QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher, [onChange] { onChange(); });
            QObject::connect(watcher, &QFileSystemWatcher::fileChanged, watcher, [onChange, watcher](const QString& path) {
                if (!watcher->files().contains(path))
                    watcher->addPath(path); // a file replaced by rename drops off the watch list
                onChange();
            });
            watcher->addPath(folder + "/" + fileName);
            std::lock_guard guard(alive->mutex);
            alive->watcher = watcher;
        };
        if (MainThread::isCurrent())
            create();
        else
            MainThread::post(create);
        return holder;
    }

private:
    struct Watch {
        std::mutex mutex;
        QPointer<QFileSystemWatcher> watcher;
        ~Watch()
        {
            std::lock_guard guard(mutex);
            if (watcher)
                watcher->deleteLater(); // the watcher belongs to the main thread
        }
    };

    bool folderUsable()
    {
        if (!m_ensurePrivateFolder)
            return true;
        try {
            PrivateFolder::ensure(m_file.parent_path());
            return true;
        } catch (const fs::filesystem_error& error) {
            if (!m_reportedRefusal) // once, not on every read
                defaultsLog().error("preferences folder refused " + redacted(m_file.parent_path().string()) + ": " + error.code().message());
            m_reportedRefusal = true;
            return false;
        }
    }

    fs::path m_file;
    bool m_ensurePrivateFolder;
    mutable std::mutex m_mutex;
    FileSignature m_signature;
    bool m_reportedRefusal = false;
};

class MemoryBackend final : public DefaultsBackend {
public:
    nlohmann::json load() override { return m_values; }
    void store(const nlohmann::json& values) override { m_values = values; }

private:
    nlohmann::json m_values = nlohmann::json::object();
};

}

std::unique_ptr<DefaultsBackend> makeFileDefaultsBackend(const fs::path& file, bool ensurePrivateFolder)
{
    return std::make_unique<FileBackend>(file, ensurePrivateFolder);
}

std::unique_ptr<DefaultsBackend> makeMemoryDefaultsBackend()
{
    return std::make_unique<MemoryBackend>();
}

}
