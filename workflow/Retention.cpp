/*
 * Removes aged staged files, empty folders and aged step records that nothing live still refers
 * to. schedule() starts a thread that opens the container and the store and stays in run(), which
 * makes a pass, sleeps and repeats until it is cancelled or something throws. A pass handles the
 * inbox first and then calls sweep() inside a store transaction. There one set of protected paths,
 * built before anything is removed, decides over files, folders and records alike.
 */
#include "workflow/Retention.h"

#include "Platform/Log.h"
#include "workflow/FolderListing.h"
#include "workflow/SharedContainer.h"
#include "workflow/WorkflowEnvelope.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kivo {

namespace {

const Logger& log()
{
    static const Logger logger("app.kivo.workflow", "retention");
    return logger;
}

// The status comes from lstat, so for a link it describes the link itself. That keeps walk() from
// descending through links and lets sweep() recognise them.
struct Entry {
    std::filesystem::path path;
    struct stat status;
};

// Depth-first walk that never follows a link; the caller judges each entry.
void walk(const std::filesystem::path& folder, std::vector<Entry>& out)
{
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened contributes no contents. A subfolder's own entry was already
    // added by the level above, so isEmptyFolder() may still throw for it later.
    if (!dir)
        return;
    for (const auto& name : takeFolderListingNames(dir)) {
        Entry entry { folder / name, {} };
        if (::lstat(entry.path.c_str(), &entry.status) != 0)
            throw std::system_error(errno, std::generic_category(), "properties of " + entry.path.string());
        // A folder is stored before its contents; sweep() relies on this order when it goes
        // through the folders backwards.
        out.push_back(entry);
        if (S_ISDIR(entry.status.st_mode))
            walk(entry.path, out);
    }
}

bool isEmptyFolder(const std::filesystem::path& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        throw std::system_error(errno, std::generic_category(), "list " + folder.string());
    bool empty = true;
    while (auto* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // Every real name counts, including links and other entries that sweep() leaves in place,
        // so a folder holding one of them stays.
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

}

Retention::Task::~Task()
{
    // Cancelling has to come first, or the join would wait on a loop that has not been told to
    // end.
    cancel();
    wait();
}

void Retention::Task::cancel()
{
    m_cancellation.cancel();
}

void Retention::Task::wait()
{
    // False for a task that never started a thread and after an earlier wait(), so repeated calls
    // return at once.
    if (m_thread.joinable())
        m_thread.join();
}

// Gives paths one spelling so that isProtected() can compare them as text. With staging "/s",
// "x/../a/" becomes "/s/a", and an empty path becomes "/s" itself. The work is purely lexical: the
// path need not exist, and links are not resolved.
std::filesystem::path Retention::standardise(const std::filesystem::path& staging, const std::string& path)
{
    std::filesystem::path p = !path.empty() && path[0] == '/' ? std::filesystem::path(path) : staging / path;
    auto normal = p.lexically_normal();
    auto text = normal.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Protection runs both ways along the tree. With "/s/a/b" in the set, "/s/a/b/c" is protected as
// its content and "/s/a" as its parent, but "/s/a/bc" is not, because the character after the
// shared prefix must be a slash. Both sides must come from standardise(); a trailing slash would
// break the match.
bool Retention::isProtected(const std::filesystem::path& path, const std::set<std::string>& protectedSet)
{
    std::string p = path.string();
    for (const auto& e : protectedSet) {
        if (p == e)
            return true;
        if (p.size() > e.size() && p.compare(0, e.size(), e) == 0 && (p[e.size()] == '/' || e == "/"))
            return true;
        if (e.size() > p.size() && e.compare(0, p.size(), p) == 0 && (e[p.size()] == '/' || p == "/"))
            return true;
    }
    return false;
}

void Retention::sweep(WorkflowStore& store, WorkflowDate now, const std::vector<std::string>& extraProtected,
    const std::filesystem::path& staging)
{
    double uptime = store.uptime();
    // A row that does not decode is skipped, not fatal: one damaged record must
    // not stop the sweep for the rest of the process's life.
    std::vector<StepRecord> records;
    for (auto& row : store.allRecordsTolerant()) {
        if (row.record)
            records.push_back(std::move(*row.record));
        else
            log().error("skipping a step record that does not decode: " + row.failure);
    }
    // These pointers refer into records, which must not grow or be reordered from here on.
    std::vector<const StepRecord*> live;
    for (const auto& record : records)
        if (store.isLive(record, now, uptime))
            live.push_back(&record);
    auto paths = store.livePaths(now);

    std::set<std::string> protectedSet;
    for (const auto& p : extraProtected)
        protectedSet.insert(standardise(staging, p).string());
    for (const auto& p : paths)
        protectedSet.insert(standardise(staging, p).string());
    for (const auto* record : live)
        for (const auto& p : record->inUsePaths)
            protectedSet.insert(standardise(staging, p).string());

    // The staging root itself is never followed through a link.
    struct stat rootStatus {};
    std::vector<Entry> entries;
    // A missing staging folder is neither swept nor logged, and the step records are still handled
    // below.
    if (::lstat(staging.c_str(), &rootStatus) == 0 && S_ISDIR(rootStatus.st_mode))
        walk(staging, entries);
    else if (::lstat(staging.c_str(), &rootStatus) == 0)
        log().error("staging is not a folder; not swept");

    // File times count from the Unix epoch, so now is shifted to that scale before the two are
    // subtracted.
    double unixNow = now + referenceDateOffset;
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : entries) {
        if (S_ISLNK(entry.status.st_mode))
            continue;
        auto standard = standardise(staging, entry.path.string());
        if (isProtected(standard, protectedSet))
            continue;
        if (S_ISDIR(entry.status.st_mode)) {
            // Only collected here, since the files inside may go later in this loop. A folder they
            // leave empty can then be removed in the same pass.
            folders.push_back(entry.path);
            continue;
        }
        if (S_ISREG(entry.status.st_mode)) {
            double modified = double(entry.status.st_mtim.tv_sec) + double(entry.status.st_mtim.tv_nsec) / 1e9;
            // The limit is exclusive: a file exactly 86400 seconds old stays. A removed file stays
            // removed even if a later step throws, whatever becomes of the transaction.
            if (unixNow - modified > stagedFileAge && ::unlink(entry.path.c_str()) != 0)
                throw std::system_error(errno, std::generic_category(), "remove " + entry.path.string());
        }
    }
    // Backwards, so children come before parents: with "a" and "a/b" both empty of files, "a/b"
    // goes first and leaves "a" empty in turn. Folders have no age limit.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (isProtected(standardise(staging, it->string()), protectedSet))
            continue;
        if (isEmptyFolder(*it) && ::rmdir(it->c_str()) != 0)
            throw std::system_error(errno, std::generic_category(), "remove " + it->string());
    }

    for (const auto& record : records) {
        if (now - record.updated <= recordAge)
            continue;
        // A live record keeps its own row this way, as well as any other old record with the same
        // key.
        bool keyIsLive = false;
        for (const auto* l : live)
            keyIsLive = keyIsLive || l->key == record.key;
        if (keyIsLive)
            continue;
        // An old record also stays while a path it used or produced is protected, for instance
        // because another live step is using that file.
        std::vector<std::string> own = record.inUsePaths;
        if (record.result)
            own.insert(own.end(), record.result->artifactPaths.begin(), record.result->artifactPaths.end());
        bool held = false;
        for (const auto& p : own)
            held = held || isProtected(standardise(staging, p), protectedSet);
        if (held)
            continue;
        store.execute("DELETE FROM steps WHERE key=?", { record.key.rowKey() });
    }
}

void Retention::sweepPass(WorkflowStore& store, const std::filesystem::path& staging, WorkflowDate now,
    const std::vector<std::string>& extraProtected)
{
    // A failing inbox costs this pass its inbox only: the store and the staging
    // folder are still swept, and the next pass tries the inbox again.
    try {
        // The inbox is looked up beside the staging folder: "/g/staging" leads to "/g/inbox". The
        // path must not end in a slash, since parent_path() would then yield the staging folder
        // itself.
        WorkflowEnvelope::sweepInbox(staging.parent_path() / "inbox", now);
    } catch (const std::exception& error) {
        log().error(std::string("inbox not swept: ") + redacted(error.what()));
    }
    store.transaction([&] { sweep(store, now, extraProtected, staging); });
}

void Retention::run(WorkflowStore& store, const std::filesystem::path& staging, std::chrono::nanoseconds interval,
    TaskCancellation& task, WorkflowSleeper& sleeper)
{
    for (;;) {
        if (task.isCancelled())
            return;
        // The clock is read anew for each pass. An exception from here is not caught in the loop;
        // it ends run() and reaches the caller.
        sweepPass(store, staging, store.now(), {});
        if (!sleeper.sleepFor(interval, task))
            return;
    }
}

std::unique_ptr<Retention::Task> Retention::schedule(const std::string& groupIdentifier)
{
    auto task = std::make_unique<Task>();
    Task* raw = task.get();
    // The thread keeps a plain pointer to the Task. This holds because a Task cannot be moved and
    // its destructor joins the thread before the members go. The container and the store are
    // opened on the thread, so their failures are logged there and do not reach the caller of
    // schedule().
    raw->m_thread = std::thread([raw, groupIdentifier] {
        try {
            SharedContainer container(groupIdentifier);
            WorkflowStore store(container.databaseURL());
            run(store, container.stagingURL(), passInterval, raw->m_cancellation);
        } catch (const std::exception& error) {
            // An error that arrives after cancellation is dropped, so an intended stop is not
            // reported as a failure.
            if (!raw->m_cancellation.isCancelled())
                log().error(std::string(unavailableMessage) + ": " + redacted(error.what()));
        }
    });
    return task;
}

}
