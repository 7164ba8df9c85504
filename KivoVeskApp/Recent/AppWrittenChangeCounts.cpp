/*
 * Remembers, per clipboard name, the change count seen after the app's own write and compares it
 * with the current count to tell whether that write is still there.
 */
#include "KivoVeskApp/Recent/AppWrittenChangeCounts.h"

#include "Platform/MainThread.h"
#include "Platform/Pasteboard.h"

namespace kivo {

AppWrittenChangeCounts& AppWrittenChangeCounts::shared()
{
    static AppWrittenChangeCounts instance;
    return instance;
}

void AppWrittenChangeCounts::recordWrite(const Pasteboard& pasteboard)
{
    MainThread::assertCurrent();
    m_counts[pasteboard.name()] = pasteboard.changeCount();
}

bool AppWrittenChangeCounts::isOwnWrite(const Pasteboard& pasteboard)
{
    MainThread::assertCurrent();
    auto entry = m_counts.find(pasteboard.name());
    if (entry == m_counts.end())
        return false;
    if (entry->second == pasteboard.changeCount())
        return true;
    // With 7 recorded and 8 found, someone else has written since, so the entry is dropped.
    m_counts.erase(entry);
    return false;
}

std::optional<std::int64_t> AppWrittenChangeCounts::changeCount(const std::string& pasteboardName) const
{
    auto entry = m_counts.find(pasteboardName);
    if (entry == m_counts.end())
        return std::nullopt;
    return entry->second;
}

}
