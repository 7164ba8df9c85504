/*
 * Writes signpost lines to a Logger for the logs whose category is switched on. One process-wide
 * list of categories, guarded by a mutex, carries a generation number, and each SignpostLog caches
 * its own answer with the generation it was worked out for. A mark asks isEnabled, which compares
 * the two numbers and searches the list again when they differ; write then formats the line. The
 * list comes from the environment at the first check, unless setEnabledCategories was called
 * before.
 */
#include "Platform/Signpost.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kivo {

namespace {

struct SignpostCategories {
    std::mutex mutex;
    std::string list; // ",Wheel,Other," or "*"
    // 0 until the environment was read; each change of the list counts one up.
    std::atomic<std::uint64_t> generation { 0 };
};

SignpostCategories& signpostCategories()
{
    static SignpostCategories categories;
    return categories;
}

// With a comma at both ends, one search for ",Wheel," finds the whole name wherever it stands:
// "Wheel, Other" becomes ",Wheel,Other,".
std::string signpostNormalizedList(std::string_view list)
{
    if (list == "*")
        return "*";
    std::string normalized = ",";
    for (char c : list) {
        if (c != ' ')
            normalized += c;
    }
    normalized += ',';
    return normalized;
}

void signpostReadEnvironmentOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        SignpostCategories& categories = signpostCategories();
        std::lock_guard lock(categories.mutex);
        if (categories.generation.load() != 0)
            return; // set by a call before the first mark
        const char* variable = std::getenv("KIVO_SIGNPOSTS");
        categories.list = signpostNormalizedList(variable ? variable : "");
        categories.generation.store(1);
    });
}

}

SignpostLog::SignpostLog(std::string subsystem, std::string category)
    : m_logger(std::move(subsystem), std::move(category))
{
}

bool SignpostLog::isEnabled() const
{
    SignpostCategories& categories = signpostCategories();
    std::uint64_t generation = categories.generation.load(std::memory_order_acquire);
    if (generation == 0) {
        signpostReadEnvironmentOnce();
        generation = categories.generation.load(std::memory_order_acquire);
    }
    if (m_seenGeneration.load(std::memory_order_acquire) == generation)
        return m_enabled.load(std::memory_order_relaxed);
    std::lock_guard lock(categories.mutex);
    const bool enabled = categories.list == "*" || categories.list.find("," + m_logger.category() + ",") != std::string::npos;
    m_enabled.store(enabled, std::memory_order_relaxed);
    // Reads the generation again under the mutex, since the list may have changed after the load
    // above: the cached answer must carry the number of the list it came from. The release store
    // follows the one to m_enabled, so a thread that sees the number does not see an older answer.
    m_seenGeneration.store(categories.generation.load(), std::memory_order_release);
    return enabled;
}

SignpostLog::ID SignpostLog::makeID()
{
    static std::atomic<ID> next { 1 };
    return next.fetch_add(1, std::memory_order_relaxed);
}

void SignpostLog::setEnabledCategories(std::string_view list)
{
    SignpostCategories& categories = signpostCategories();
    std::lock_guard lock(categories.mutex);
    categories.list = signpostNormalizedList(list);
    // Puts the cached answers of all logs out of date. From 0 this gives 1, and the environment
    // read then leaves the list alone.
    categories.generation.store(categories.generation.load() + 1, std::memory_order_release);
}

void SignpostLog::beginInterval(std::string_view name, ID id) const
{
    if (isEnabled())
        write("begin", name, id);
}

void SignpostLog::endInterval(std::string_view name, ID id) const
{
    if (isEnabled())
        write("end", name, id);
}

void SignpostLog::event(std::string_view name, ID id) const
{
    if (isEnabled())
        write("event", name, id);
}

void SignpostLog::write(std::string_view kind, std::string_view name, ID id) const
{
    using namespace std::chrono;
    const double milliseconds = duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
    char tail[64];
    // Only the numbers pass through the fixed buffer; the name, which may be of any length, is
    // appended to the string.
    std::snprintf(tail, sizeof tail, "\" id=%llu t=%.3fms", static_cast<unsigned long long>(id), milliseconds);
    std::string message = "signpost ";
    message += kind;
    message += " \"";
    message += name;
    message += tail;
    m_logger.debug(message);
}

}
