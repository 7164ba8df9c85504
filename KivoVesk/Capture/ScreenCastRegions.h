#pragma once

#include "KivoVesk/Capture/CaptureService.h"

#include <QtCore/QRectF>
#include <QtCore/QSize>
#include <QtGui/QImage>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

class Defaults;
class PipeWireFrameStream;
class PointerSource;
class ScreenCastSession;
struct ScreenCastStreamInfo;

// Region streams of a Wayland session, for the recorder and the scrolling
// capture: each region opens a screen share through the desktop's ScreenCast
// portal and reads its PipeWire stream. The first share asks the user in the
// desktop's own dialog; the restore token the desktop gives back is kept in
// the app's preferences, so later shares of the same screen do not ask again.
// A window share (openWindow) always asks: the user picks the window in the
// desktop's dialog each time, and the desktop is not asked to remember it,
// so it neither uses nor replaces the screen's token.
// The pointer comes as the stream's metadata: pointerSource() reads it from
// the newest open stream, for the recorder's pointer drawing. Our own windows
// cannot be left out of a shared screen: they show where they lie.
class ScreenCastRegions {
public:
    struct TokenStore {
        std::function<std::optional<std::string>()> load;
        std::function<void(const std::string&)> save;
    };
    // The token kept under `screenCastRestoreToken` in the given preferences,
    // which must outlive the store (the app's own suite does).
    static TokenStore preferencesTokenStore(Defaults& defaults);
    static constexpr const char* restoreTokenKey = "screenCastRestoreToken";

    // answerLimit bounds the user's choice in the desktop's dialog.
    explicit ScreenCastRegions(TokenStore tokens, std::chrono::milliseconds answerLimit = std::chrono::minutes(5));

    // Blocks until the share runs and its first frame came (a worker thread).
    // displayBounds: the display in the desktop's logical layout (points);
    // sourceRect: the region in that display's points. Throws
    // CaptureServiceError (userDeclined when the user refused the share).
    std::unique_ptr<RegionImageSource> open(const QRectF& displayBounds, const QRectF& sourceRect, QSize pixelSize);

    // A window the user picks in the desktop's dialog, whole, at the size of
    // its first frame; later frames of another size are fitted into that
    // size, proportions kept. Blocks like open(); pointPixelScale is passed
    // through to the answer.
    PickedWindowStream openWindow(double pointPixelScale);

    // The pointer of the newest open share, in its stream's pixels.
    std::shared_ptr<PointerSource> pointerSource();
    // When the pictures the desktop sent on the newest open share came (see
    // PipeWireFrameStream::pictureArrivals): what it drew, whatever the
    // recorder made of it. Empty before any share opened.
    std::vector<std::chrono::steady_clock::time_point> pictureArrivals() const;

    // A part (fractions) of the newest picture of the newest open share of
    // a screen, however little of it the share's frames keep: what the
    // screen shows now, our own windows on it. Null before a screen share
    // opened, for a window's share and once the share ended.
    QImage newestScreenPicture(const QRectF& part) const;

    // What part of a stream (fractions of its picture) shows the region:
    // by the stream's place in the layout when the desktop gave it, else as a
    // part of the display. None when the region does not lie within the
    // shared screen (the user shared another one).
    static std::optional<QRectF> streamPart(const ScreenCastStreamInfo& stream, const QRectF& displayBounds, const QRectF& sourceRect);

private:
    TokenStore m_tokens;
    std::chrono::milliseconds m_answerLimit;
    // Shared with the pointer sources handed out, which may outlive this.
    struct Newest {
        std::mutex mutex;
        std::weak_ptr<PipeWireFrameStream> stream;
        QSize windowFrame; // a window share's frame size; empty for a screen
    };
    // Joins the share's stream, waits for its first picture and makes it the
    // newest, the pointer's.
    std::shared_ptr<PipeWireFrameStream> startStream(const ScreenCastSession& session, const QRectF& part, bool window);
    std::shared_ptr<Newest> m_newest = std::make_shared<Newest>();
};

}
