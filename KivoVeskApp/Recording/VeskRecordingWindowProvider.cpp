/*
 * Decides which open windows are offered for recording, and in what order. The live source joins
 * the capture service's windows with the window server's list, which supplies the stacking
 * position, and applies desktop entry names, all in a worker job. Loading then filters these
 * candidates, gathers them by application with the front window first, and sorts the groups by
 * name. An error from the source reaches the caller through the callback in place of a list.
 */
#include "KivoVeskApp/Recording/VeskRecordingWindowProvider.h"

#include "KivoVesk/Capture/CaptureService.h"
#include "KivoVeskApp/Recording/DesktopApplicationEntry.h"
#include "KivoVeskApp/CaptureFlow/VeskWorkerJob.h"
#include "Platform/SerialExecutor.h"

#include <QtCore/QCollator>

#include <algorithm>
#include <cmath>
#include <map>
#include <unistd.h>

namespace kivo {

namespace {

std::string windowProviderLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool windowProviderUsableFrame(const QRectF& frame)
{
    const bool finite = std::isfinite(frame.x()) && std::isfinite(frame.y()) && std::isfinite(frame.width())
        && std::isfinite(frame.height());
    return finite && frame.width() > 0 && frame.height() > 0;
}

}

const std::set<std::string>& VeskRecordingWindowProvider::excludedBundleIdentifiers()
{
    static const std::set<std::string> identifiers { "com.apple.dock", "com.apple.systemuiserver", "com.apple.controlcenter",
        "com.apple.wallpaper.agent", "com.apple.windowserver", "com.apple.windowmanager" };
    return identifiers;
}

const std::set<std::string>& VeskRecordingWindowProvider::excludedApplicationNames()
{
    static const std::set<std::string> names { "dock", "systemuiserver", "control center", "controlcenter", "wallpaper",
        "window server", "windowserver", "windowmanager", "menubar", "menu bar", "desktop" };
    return names;
}

std::vector<VeskRecordingWindowProvider::ApplicationGroup> VeskRecordingWindowProvider::groups(
    const std::vector<Candidate>& candidates, const std::string& ownBundleIdentifier, std::int32_t ownProcessID)
{
    const std::string ownLower = windowProviderLower(ownBundleIdentifier);
    std::map<ApplicationIdentity, std::vector<Candidate>> byApplication;
    for (const Candidate& candidate : candidates) {
        const std::string bundleLower = windowProviderLower(candidate.bundleIdentifier);
        // Own windows are recognised by process or by identifier. An empty own identifier matches
        // nothing, as otherwise each window without an identifier would count as ours.
        if (candidate.processID == ownProcessID || (!ownLower.empty() && bundleLower == ownLower))
            continue;
        if (!candidate.isOnScreen || candidate.layer != 0 || !windowProviderUsableFrame(candidate.frame))
            continue;
        if (excludedBundleIdentifiers().contains(bundleLower))
            continue;
        // Names are consulted only when the identifier is empty, so an application that has one is
        // not dropped merely for being called Desktop.
        if (bundleLower.empty() && excludedApplicationNames().contains(windowProviderLower(candidate.applicationName)))
            continue;
        // The process is part of the key: two running instances with the same identifier form two
        // groups. Identifiers that differ only in case fall together within one process.
        byApplication[{ bundleLower, candidate.processID }].push_back(candidate);
    }
    std::vector<ApplicationGroup> result;
    for (auto& [identity, list] : byApplication) {
        // The lower order comes first, with the id settling ties. The front window then gives the
        // group its name and its identifier in the original case.
        std::sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
            return a.frontToBackOrder != b.frontToBackOrder ? a.frontToBackOrder < b.frontToBackOrder : a.id < b.id;
        });
        ApplicationGroup group;
        group.applicationName = list.front().applicationName;
        group.bundleIdentifier = list.front().bundleIdentifier;
        group.processID = list.front().processID;
        for (const Candidate& candidate : list)
            group.windows.push_back({ candidate.id, candidate.title, candidate.applicationName, candidate.frame, candidate.layer });
        result.push_back(std::move(group));
    }
    std::sort(result.begin(), result.end(), &compareGroups);
    return result;
}

// The file manager's order: runs of digits by their value, the text between
// them by the locale's collation with case folded. QCollator's numeric mode
// needs ICU, which not every Qt build has, so the digit runs are ours.
static int windowProviderNaturalCompare(const QString& a, const QString& b)
{
    static thread_local QCollator collator;
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a[i].isDigit(), digitB = b[j].isDigit();
        qsizetype endA = i, endB = j;
        while (endA < a.size() && a[endA].isDigit() == digitA)
            ++endA;
        while (endB < b.size() && b[endB].isDigit() == digitB)
            ++endB;
        const QString partA = a.mid(i, endA - i), partB = b.mid(j, endB - j);
        int order = 0;
        if (digitA && digitB) {
            QString numberA = partA, numberB = partB;
            // The last digit stays even when it is zero, so 000 becomes 0 rather than an empty
            // string.
            while (numberA.size() > 1 && numberA.front() == '0')
                numberA.remove(0, 1);
            while (numberB.size() > 1 && numberB.front() == '0')
                numberB.remove(0, 1);
            // Without leading zeros the longer number is the larger: in App 9 and App 10 the text
            // runs match, then 9 has one digit against two and sorts first. Nothing is converted
            // to an integer, so long runs cannot overflow. 007 and 7 both become 7 and count as
            // equal.
            order = numberA.size() != numberB.size() ? (numberA.size() < numberB.size() ? -1 : 1) : numberA.compare(numberB);
        } else {
            order = collator.compare(partA.toCaseFolded(), partB.toCaseFolded());
        }
        if (order != 0)
            return order;
        i = endA;
        j = endB;
    }
    // At least one name is used up here, and the one with characters left sorts after the other:
    // App against App2 gives 0 - 1 = -1.
    return (i < a.size()) - (j < b.size());
}

// Names that compare equal, such as App 7 and App 07, fall through to the identifier and then the
// process, so their order does not hang on how the sort treats ties.
bool VeskRecordingWindowProvider::compareGroups(const ApplicationGroup& a, const ApplicationGroup& b)
{
    const int names = windowProviderNaturalCompare(QString::fromStdString(a.applicationName), QString::fromStdString(b.applicationName));
    if (names != 0)
        return names < 0;
    if (a.bundleIdentifier != b.bundleIdentifier)
        return a.bundleIdentifier < b.bundleIdentifier;
    return a.processID < b.processID;
}

void VeskRecordingWindowProvider::loadGroups(VeskAsync<std::vector<ApplicationGroup>> done) const
{
    if (!candidates)
        return done(std::vector<ApplicationGroup> {}, nullptr);
    // The identifier is copied into the callback, so the answer does not depend on this provider
    // still existing.
    candidates([own = ownBundleIdentifier, done = std::move(done)](
                   std::optional<std::vector<Candidate>> list, std::exception_ptr error) {
        if (error)
            return done(std::nullopt, error);
        done(groups(*list, own, static_cast<std::int32_t>(::getpid())), nullptr);
    });
}

std::vector<CapturableWindow> VeskRecordingWindowProvider::windows(const std::vector<ApplicationGroup>& groups)
{
    std::vector<CapturableWindow> result;
    for (const ApplicationGroup& group : groups)
        result.insert(result.end(), group.windows.begin(), group.windows.end());
    return result;
}

std::vector<VeskRecordingWindowProvider::Candidate> VeskRecordingWindowProvider::joinCandidates(
    const ShareableContent& content, const std::optional<std::vector<WindowServerEntry>>& order)
{
    struct Record {
        int order;
        int layer;
    };
    std::map<std::uint32_t, Record> records;
    // Without a window server list the records stay empty, and so does the result, since a window
    // with no record is skipped below.
    if (order) {
        for (std::size_t i = 0; i < order->size(); ++i) {
            const WindowServerEntry& entry = (*order)[i];
            // The X11 stacking list carries no layers: the window's own layer decides.
            if (entry.number)
                records[*entry.number] = { static_cast<int>(i), entry.layer.value_or(0) };
        }
    }
    std::vector<Candidate> result;
    for (const ShareableWindow& window : content.windows) {
        const auto record = records.find(window.id);
        if (!window.owner || record == records.end())
            continue;
        Candidate candidate;
        candidate.id = window.id;
        candidate.applicationName = window.owner->applicationName;
        candidate.bundleIdentifier = window.owner->bundleID;
        candidate.processID = window.owner->processID.value_or(0);
        candidate.title = window.title;
        candidate.frame = window.frame;
        // A nonzero layer from the window wins; zero falls back to the entry's. Window layer 0
        // with entry layer 25 gives 25, and groups() later drops the candidate for not being on
        // layer 0.
        candidate.layer = window.layer != 0 ? window.layer : record->second.layer;
        candidate.isOnScreen = window.isOnScreen;
        candidate.frontToBackOrder = record->second.order;
        result.push_back(std::move(candidate));
    }
    return result;
}

// The returned function holds both shared pointers, so the service and the executor live at least
// as long as it does.
VeskRecordingWindowProvider::CandidateSource VeskRecordingWindowProvider::liveCandidates(
    std::shared_ptr<CaptureService> service, std::shared_ptr<SerialExecutor> executor)
{
    return [service, executor](VeskAsync<std::vector<Candidate>> done) {
        runWorkerJob<std::vector<Candidate>>(*executor,
            [service] {
                std::vector<Candidate> list = joinCandidates(service->shareableContent(), service->windowServerList());
                // People know an application by its desktop entry's name, not its window class.
                for (Candidate& candidate : list) {
                    // Renaming comes before grouping, so the name exclusions and the sort see the
                    // desktop entry's name. Without an entry the reported name stays.
                    if (auto entry = DesktopApplicationEntry::find(candidate.bundleIdentifier, candidate.applicationName))
                        candidate.applicationName = entry->name;
                }
                return list;
            },
            std::move(done));
    };
}

}
