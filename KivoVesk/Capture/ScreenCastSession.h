#pragma once

#include <QtCore/QRect>
#include <QtCore/QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// What a screen share asks the desktop for.
struct ScreenCastRequest {
    enum class Source : std::uint32_t { monitor = 1, window = 2 };
    // How the pointer comes: not at all, drawn into the frames, or beside
    // them as metadata (position and picture) for the app to draw.
    enum class Pointer : std::uint32_t { hidden = 1, embedded = 2, metadata = 4 };

    Source source = Source::monitor;
    Pointer pointer = Pointer::metadata;
    // The token the desktop gave for an earlier share: with it the desktop
    // shares the same screen again without asking.
    std::optional<std::string> restoreToken;
    // Whether the desktop is asked to remember the choice (until the user
    // revokes it) and hand back a token for it.
    bool remembered = true;
};

// One stream of a share: its PipeWire node, and for a monitor its place and
// size in the desktop's logical layout.
struct ScreenCastStreamInfo {
    std::uint32_t node = 0;
    std::optional<std::uint32_t> sourceType;
    std::optional<QRect> logicalArea;
};

// A screen share through the desktop's ScreenCast portal: CreateSession,
// SelectSources, Start (the desktop's own "Screen Share" dialog, unless a
// restore token spares it) and OpenPipeWireRemote. A remembered share asks
// for persist mode 2 (until the user revokes it), so the desktop hands back a
// restore token for the next one. Every call blocks its thread:
// open it on a worker, never on the main thread. The portal's session is
// closed when the object goes. The calls travel on the session bus's one
// connection, since a portal session belongs to the connection that made it.
class ScreenCastSession {
public:
    // Throws CaptureServiceError: userDeclined when the user refused the share
    // in the desktop's dialog, unavailable when the desktop offers no screen
    // sharing, failed for anything else (no answer within `answerLimit`, which
    // bounds the user's choice too).
    static std::unique_ptr<ScreenCastSession> open(const ScreenCastRequest& request, std::chrono::milliseconds answerLimit);
    ~ScreenCastSession();
    ScreenCastSession(const ScreenCastSession&) = delete;
    ScreenCastSession& operator=(const ScreenCastSession&) = delete;

    const std::vector<ScreenCastStreamInfo>& streams() const { return m_streams; }
    // The token for the next share of the same screen; none when the desktop
    // gave none (it does not remember shares).
    const std::optional<std::string>& restoreToken() const { return m_restoreToken; }
    // The pointer modes the desktop offers (a mask of ScreenCastRequest::Pointer).
    static std::uint32_t availablePointerModes();

    // A socket to the PipeWire server that carries this share's streams; the
    // caller owns it. Throws CaptureServiceError.
    int openPipeWireRemote() const;

private:
    explicit ScreenCastSession(QString handle);

    QString m_handle;
    std::vector<ScreenCastStreamInfo> m_streams;
    std::optional<std::string> m_restoreToken;
};

}
