/*
 * Pairs each clipboard name with the change count seen after the app's last successful write, and
 * compares that with the current count to recognise its own content.
 */
#include "Platform/AppClipboardWrites.h"

#include "Platform/MainThread.h"
#include "Platform/Pasteboard.h"

namespace kivo {

AppClipboardWrites& AppClipboardWrites::shared()
{
    static AppClipboardWrites instance;
    return instance;
}

bool AppClipboardWrites::write(Pasteboard& pasteboard, const PasteboardItem& item)
{
    MainThread::assertCurrent();
    if (!pasteboard.writeItem(item))
        return false;
    // Read only after the write, since the count from before it would never match.
    m_changeCounts[pasteboard.name()] = pasteboard.changeCount();
    return true;
}

bool AppClipboardWrites::isOwnWrite(const Pasteboard& pasteboard)
{
    MainThread::assertCurrent();
    auto entry = m_changeCounts.find(pasteboard.name());
    if (entry == m_changeCounts.end())
        return false;
    if (entry->second == pasteboard.changeCount())
        return true;
    m_changeCounts.erase(entry);
    return false;
}

}
