#include "workflow/WorkflowNotificationCenter.h"

#include "Platform/Log.h"
#include "Platform/PrivateFolder.h"
#include "workflow/WorkflowBroadcastPacer.h"
#include "workflow/WorkflowNotificationReceiver.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kivo {

namespace {

const char* busPath = "/app/kivo/workflow";
const char* busInterface = "app.kivo.kivo.workflow";
const char* busMember = "changed";
const char* fallbackName = "changed";
// The least time between two of this process's broadcasts: a listener hears of a
// commit at most this much later, and a process committing thousands of times a
// second wakes the others at most 500 times a second.
constexpr std::chrono::milliseconds broadcastSpacing { 2 };

const char* stampName = "sent";

bool hasRuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && runtime[0] == '/';
}

std::filesystem::path fallbackFolder()
{
    // The runtime folder is per user and shared by the family's apps; the
    // broadcast's folder in it is private like every folder we make.
    std::filesystem::path base = hasRuntimeFolder() ? std::filesystem::path(std::getenv("XDG_RUNTIME_DIR"))
                                                    : PrivateFolder::cache().parent_path();
    return PrivateFolder::ensure(base / (std::string(WorkflowNotificationCenter::familyPrefix) + ".kivo.workflow"));
}

// The family's broadcast stamp (see WorkflowBroadcastPacer): eight bytes of a
// file beside the touched one, mapped shared. Only in the runtime folder, which
// lives in memory and ends with the session: a stamp must come from this boot's
// clock and from processes that reach the same listeners.
std::int64_t* mapFamilyStamp(const std::filesystem::path& folder)
{
    const auto file = folder / stampName;
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    bool usable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)
        && (info.st_size >= off_t(sizeof(std::int64_t)) || ::ftruncate(fd, sizeof(std::int64_t)) == 0);
    void* mapped = usable ? ::mmap(nullptr, sizeof(std::int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    return mapped == MAP_FAILED ? nullptr : static_cast<std::int64_t*>(mapped);
}

}

struct WorkflowNotificationCenter::State {
    std::mutex lock;
    std::map<void*, Callback> observers;
    bool started = false;
    bool bus = false;
    std::filesystem::path folder;
    QThread* busThread = nullptr;
    WorkflowNotificationReceiver* receiver = nullptr;
    int inotifyFd = -1;
    int stopPipe[2] = { -1, -1 };
    std::thread watcher;
    std::unique_ptr<WorkflowBroadcastPacer> pacer;
    std::int64_t* stamp = nullptr;
    Logger log { "app.kivo.workflow", "notifications" };

    ~State()
    {
        pacer.reset(); // its last flush still reads the stamp
        if (stamp)
            ::munmap(stamp, sizeof(std::int64_t));
    }

    void dispatch()
    {
        std::vector<std::pair<void*, Callback>> copy;
        {
            std::lock_guard guard(lock);
            copy.assign(observers.begin(), observers.end());
        }
        for (auto& [observer, callback] : copy)
            callback(observer);
    }

    void watchFallback()
    {
        char buffer[4096];
        for (;;) {
            pollfd fds[2] = { { inotifyFd, POLLIN, 0 }, { stopPipe[0], POLLIN, 0 } };
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            ssize_t count = ::read(inotifyFd, buffer, sizeof buffer);
            if (count <= 0)
                continue;
            bool ours = false;
            for (char* p = buffer; p < buffer + count;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                if (event->len > 0 && std::string(event->name) == fallbackName)
                    ours = true;
                p += sizeof(inotify_event) + event->len;
            }
            if (ours)
                dispatch();
        }
    }

    // Both carriers, each to every listener of the family.
    void send() const
    {
        if (QCoreApplication::instance()) {
            auto connection = QDBusConnection::sessionBus();
            if (connection.isConnected())
                connection.send(QDBusMessage::createSignal(busPath, busInterface, busMember));
        }
        if (folder.empty())
            return;
        // A change of the file's times is the signal; one call, and the file is
        // made only the first time (a link in its place is never followed).
        const auto file = folder / fallbackName;
        if (::utimensat(AT_FDCWD, file.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
            return;
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::futimens(fd, nullptr);
            ::close(fd);
        }
    }

    void start()
    {
        // Caller holds lock.
        if (started)
            return;
        started = true;
        try {
            folder = fallbackFolder();
        } catch (const std::exception& error) {
            log.error(std::string("workflow change file unavailable: ") + error.what());
        }
        if (!folder.empty() && ::pipe2(stopPipe, O_CLOEXEC) == 0) {
            inotifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            if (inotifyFd >= 0 && ::inotify_add_watch(inotifyFd, folder.c_str(), IN_ATTRIB | IN_CLOSE_WRITE) >= 0)
                watcher = std::thread([this] { watchFallback(); });
        }
        if (QCoreApplication::instance() && QDBusConnection::sessionBus().isConnected()) {
            busThread = new QThread();
            busThread->setObjectName("app.kivo.kivo.workflow.notifications");
            receiver = new WorkflowNotificationReceiver([this] { dispatch(); });
            receiver->moveToThread(busThread);
            busThread->start();
            bus = QDBusConnection::sessionBus().connect(QString(), busPath, busInterface, busMember, receiver,
                SLOT(changed()));
        }
        stamp = !folder.empty() && hasRuntimeFolder() ? mapFamilyStamp(folder) : nullptr;
        pacer = std::make_unique<WorkflowBroadcastPacer>([this] { send(); }, broadcastSpacing, stamp);
    }
};

WorkflowNotificationCenter::WorkflowNotificationCenter()
    : m_state(std::make_unique<State>())
{
}

WorkflowNotificationCenter::~WorkflowNotificationCenter()
{
    // The shared centre lives until the process ends; this only runs for others.
    if (m_state->watcher.joinable()) {
        (void)::write(m_state->stopPipe[1], "x", 1);
        m_state->watcher.join();
    }
    if (m_state->busThread) {
        m_state->busThread->quit();
        m_state->busThread->wait();
    }
}

std::string WorkflowNotificationCenter::notificationName()
{
    // Appended, not `std::string(...) + "..."`: GCC 12 at -O3 warns falsely
    // about that sum's copy.
    std::string name(familyPrefix);
    name += ".kivo.workflow.changed";
    return name;
}

WorkflowNotificationCenter& WorkflowNotificationCenter::shared()
{
    static auto* center = [] {
        auto* made = new WorkflowNotificationCenter();
        // A process that ends right after a commit still tells the others.
        std::atexit([] { shared().flush(); });
        return made;
    }();
    return *center;
}

bool WorkflowNotificationCenter::hasSessionBus()
{
    std::lock_guard guard(m_state->lock);
    m_state->start();
    return m_state->bus;
}

std::string WorkflowNotificationCenter::fallbackFile()
{
    std::lock_guard guard(m_state->lock);
    m_state->start();
    return m_state->folder.empty() ? std::string() : (m_state->folder / fallbackName).string();
}

void WorkflowNotificationCenter::post()
{
    WorkflowBroadcastPacer* pacer = nullptr;
    {
        std::lock_guard guard(m_state->lock);
        m_state->start();
        pacer = m_state->pacer.get();
    }
    pacer->post();
}

void WorkflowNotificationCenter::flush()
{
    WorkflowBroadcastPacer* pacer = nullptr;
    {
        std::lock_guard guard(m_state->lock);
        pacer = m_state->pacer.get();
    }
    if (pacer)
        pacer->flush();
}

void WorkflowNotificationCenter::addObserver(void* observer, Callback callback)
{
    std::lock_guard guard(m_state->lock);
    m_state->start();
    m_state->observers[observer] = callback;
}

void WorkflowNotificationCenter::removeObserver(void* observer)
{
    std::lock_guard guard(m_state->lock);
    m_state->observers.erase(observer);
}

}
