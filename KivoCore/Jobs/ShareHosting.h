#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// What a share-by-link host is asked for: how long and for how many viewers.
struct ShareOptions {
    double lifetime = 0; // seconds
    int maxViewers = 0;
    bool stripGPS = false;
    bool approveEachViewer = false;
    bool operator==(const ShareOptions&) const = default; // NaN lifetimes never equal
};

struct ShareHostingEvent {
    enum class Case { viewerRequested, viewerJoined, viewerLeft, progress, failed, ended };
    Case type = Case::ended;
    std::string id {};   // the viewer (requested, joined, left, progress)
    std::string item {}; // progress
    std::int64_t bytesSent = 0;
    std::int64_t totalBytes = 0;
    std::string message {}; // failed

    static ShareHostingEvent viewerRequested(std::string id) { return { Case::viewerRequested, std::move(id) }; }
    static ShareHostingEvent viewerJoined(std::string id) { return { Case::viewerJoined, std::move(id) }; }
    static ShareHostingEvent viewerLeft(std::string id) { return { Case::viewerLeft, std::move(id) }; }
    static ShareHostingEvent progress(std::string viewer, std::string item, std::int64_t sent, std::int64_t total)
    {
        return { Case::progress, std::move(viewer), std::move(item), sent, total };
    }
    static ShareHostingEvent failed(std::string message) { return { Case::failed, {}, {}, 0, 0, std::move(message) }; }
    static ShareHostingEvent ended() { return {}; }
    bool operator==(const ShareHostingEvent&) const = default;
};

// A running share: its link, when it stops working, and its events in order,
// handed to the consumer one by one (the function returns none at the end).
struct ShareHostingSession {
    QUrl link;
    QDateTime expiresAt;
    std::function<std::optional<ShareHostingEvent>()> nextEvent;
};

// A host that makes local files reachable through a link for a while. No
// component of the family implements it yet; a host is built against it.
class ShareHosting {
public:
    virtual ~ShareHosting() = default;
    virtual ShareHostingSession start(const std::vector<QUrl>& files, const ShareOptions& options) = 0;
    virtual void approve(const std::string& viewerID, bool admitted) = 0;
    virtual void stop() = 0;
};

}
