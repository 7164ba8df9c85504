#pragma once

#include "KivoVesk/Capture/CapturableWindow.h"
#include "KivoVeskApp/CaptureFlow/VeskFeatureTypes.h"

#include <QtCore/QRectF>

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kivo {

class CaptureService;
class SerialExecutor;
struct ShareableContent;
struct WindowServerEntry;

// The windows that other applications have on screen, grouped by application,
// as the window recording offers them. It joins the capture service's windows
// (their owners by _NET_WM_PID and WM_CLASS) with the window manager's
// front-to-back order (_NET_CLIENT_LIST_STACKING), drops our own windows (by
// process, or by application identifier in any case) and system furniture,
// and answers groups sorted by name the way people read numbers.
class VeskRecordingWindowProvider {
public:
    struct Candidate {
        std::uint32_t id = 0;
        std::string applicationName;
        std::string bundleIdentifier; // the application's identifier; may be empty
        std::int32_t processID = 0;
        std::string title;
        QRectF frame; // points, origin at the top-left of the primary display
        int layer = 0;
        bool isOnScreen = false;
        int frontToBackOrder = 0; // 0 for the front-most window
        bool operator==(const Candidate&) const = default;
    };

    // The grouping key: the identifier in lower case and the process.
    struct ApplicationIdentity {
        std::string bundleIdentifier;
        std::int32_t processID = 0;
        auto operator<=>(const ApplicationIdentity&) const = default;
    };

    struct ApplicationGroup {
        std::string applicationName;
        std::string bundleIdentifier; // as reported
        std::int32_t processID = 0;
        std::vector<CapturableWindow> windows; // never empty, front-most first
        bool operator==(const ApplicationGroup&) const = default;
    };

    // Answers the candidates once, on the main thread.
    using CandidateSource = std::function<void(VeskAsync<std::vector<Candidate>>)>;

    std::string ownBundleIdentifier;
    CandidateSource candidates;

    // Filters, groups and orders; never fails.
    static std::vector<ApplicationGroup> groups(
        const std::vector<Candidate>& candidates, const std::string& ownBundleIdentifier, std::int32_t ownProcessID);
    // Candidates, then groups with our own process left out.
    void loadGroups(VeskAsync<std::vector<ApplicationGroup>> done) const;
    static std::vector<CapturableWindow> windows(const std::vector<ApplicationGroup>& groups);
    static bool compareGroups(const ApplicationGroup& a, const ApplicationGroup& b);

    // The join of the service's windows with the window manager's order: a
    // window without an owner, or missing from the order, is left out.
    static std::vector<Candidate> joinCandidates(
        const ShareableContent& content, const std::optional<std::vector<WindowServerEntry>>& order);
    // The live source: the service asked on the executor, application names
    // from the desktop entries, the answer on the main thread.
    static CandidateSource liveCandidates(std::shared_ptr<CaptureService> service, std::shared_ptr<SerialExecutor> executor);

    static const std::set<std::string>& excludedBundleIdentifiers();
    static const std::set<std::string>& excludedApplicationNames();
};

}
