/*
 * Opens screen and window shares and lets others look at the newest one. open and openWindow
 * follow the same path: a request opens a session, startStream joins its stream and waits for a
 * picture, and a ScreenCastRegionSource takes ownership of both. startStream also records the
 * stream in m_newest, which pointerSource, pictureArrivals and newestScreenPicture read under its
 * mutex. That record is a weak pointer, so it never keeps a share running.
 */
#include "KivoVesk/Capture/ScreenCastRegions.h"

#include "KivoVesk/Capture/PipeWireFrameStream.h"
#include "KivoVesk/Capture/ScreenCastPointerSource.h"
#include "KivoVesk/Capture/ScreenCastRegionSource.h"
#include "KivoVesk/Capture/ScreenCastSession.h"
#include "Platform/Defaults.h"

namespace kivo {

namespace {

// How long a share that runs may take to send its first picture: a desktop
// composing in software on a busy machine was seen to take over 10 s.
constexpr std::chrono::seconds screenCastFirstFrameLimit { 20 };

}

ScreenCastRegions::TokenStore ScreenCastRegions::preferencesTokenStore(Defaults& defaults)
{
    TokenStore store;
    store.load = [&defaults] { return defaults.stringValue(restoreTokenKey); };
    store.save = [&defaults](const std::string& token) { defaults.setString(restoreTokenKey, token); };
    return store;
}

ScreenCastRegions::ScreenCastRegions(TokenStore tokens, std::chrono::milliseconds answerLimit)
    : m_tokens(std::move(tokens))
    , m_answerLimit(answerLimit)
{
}

// Both rectangles are first brought into one coordinate system, then the region is expressed as
// fractions of the area. With a stream area and display at (1920, 0) sized 1920x1080, a source
// rect of (480, 270, 960, 540) moves to x = 2400 and yields (0.25, 0.25, 0.5, 0.5). Without a
// stream area, the display itself at origin (0, 0) stands for the stream.
std::optional<QRectF> ScreenCastRegions::streamPart(const ScreenCastStreamInfo& stream, const QRectF& displayBounds, const QRectF& sourceRect)
{
    const QRectF source = sourceRect.normalized();
    QRectF area;
    QRectF region;
    if (stream.logicalArea) {
        area = QRectF(*stream.logicalArea);
        region = source.translated(displayBounds.topLeft());
    } else {
        area = QRectF(QPointF(0, 0), displayBounds.size());
        region = source;
    }
    if (area.isEmpty() || region.isEmpty())
        return std::nullopt;
    // Half a point of slack for edges that came through rounding.
    if (!area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(region))
        return std::nullopt;
    // Trims what the slack let through, so a region starting at -0.3 in an area starting at 0 does
    // not give a negative fraction.
    region = region.intersected(area);
    return QRectF((region.x() - area.x()) / area.width(), (region.y() - area.y()) / area.height(), region.width() / area.width(),
        region.height() / area.height());
}

std::unique_ptr<RegionImageSource> ScreenCastRegions::open(const QRectF& displayBounds, const QRectF& sourceRect, QSize pixelSize)
{
    ScreenCastRequest request;
    request.source = ScreenCastRequest::Source::monitor;
    request.pointer = ScreenCastRequest::Pointer::metadata;
    if (m_tokens.load)
        request.restoreToken = m_tokens.load();
    auto session = ScreenCastSession::open(request, m_answerLimit);
    // The token is single-use on some desktops: the new one replaces it at once.
    if (session->restoreToken() && m_tokens.save)
        m_tokens.save(*session->restoreToken());

    const ScreenCastStreamInfo& info = session->streams().front();
    const auto part = streamPart(info, displayBounds, sourceRect);
    if (!part)
        throw CaptureServiceError(CaptureServiceError::failed,
            "The shared screen is not the one the recorded area lies on: share that screen.");
    // startStream only borrows the session, so it must run before the session is moved into the
    // source.
    auto stream = startStream(*session, *part, false);
    return std::make_unique<ScreenCastRegionSource>(std::move(session), std::move(stream), pixelSize);
}

PickedWindowStream ScreenCastRegions::openWindow(double pointPixelScale)
{
    ScreenCastRequest request;
    request.source = ScreenCastRequest::Source::window;
    request.pointer = ScreenCastRequest::Pointer::metadata;
    request.remembered = false;
    auto session = ScreenCastSession::open(request, m_answerLimit);
    // The part (0, 0, 1, 1) is the whole picture, since a window is not cut.
    auto stream = startStream(*session, QRectF(0, 0, 1, 1), true);
    const QSize size = stream->pictureSize();
    if (size.isEmpty())
        throw CaptureServiceError(CaptureServiceError::failed, "The shared window sent an empty picture.");
    PickedWindowStream picked;
    // Letterbox does more than choose the scaling: it makes takesInOwnWindows false, so
    // awaitPictureAfter returns at once for this source.
    picked.source = std::make_unique<ScreenCastRegionSource>(std::move(session), std::move(stream), size,
        ScreenCastRegionSource::Fit::letterbox);
    picked.pixelSize = size;
    picked.pointPixelScale = pointPixelScale;
    return picked;
}

std::shared_ptr<PipeWireFrameStream> ScreenCastRegions::startStream(const ScreenCastSession& session, const QRectF& part,
    bool window)
{
    auto stream = std::make_shared<PipeWireFrameStream>(session.openPipeWireRemote(), session.streams().front().node, part);
    // The wait comes before the lock and the update of m_newest. Readers are not blocked for as
    // long as the first picture takes, and they keep the previous share if the wait throws.
    stream->waitForFirstFrame(screenCastFirstFrameLimit);
    // A window's frames keep the size of its first picture.
    const QSize frame = window ? stream->pictureSize() : QSize();
    // Stream and windowFrame change under one lock, so a reader cannot pair one share's stream
    // with the other's frame size.
    std::lock_guard lock(m_newest->mutex);
    m_newest->stream = stream;
    m_newest->windowFrame = frame;
    return stream;
}

std::shared_ptr<PointerSource> ScreenCastRegions::pointerSource()
{
    // Locking the weak pointer gives the caller a strong reference for the length of its read.
    // Once the stream is gone it gives null, and the pointer source then answers with nothing.
    return std::make_shared<ScreenCastPointerSource>([newest = m_newest] {
        std::lock_guard lock(newest->mutex);
        return ScreenCastPointerSource::Share { newest->stream.lock(), newest->windowFrame };
    });
}

std::vector<std::chrono::steady_clock::time_point> ScreenCastRegions::pictureArrivals() const
{
    std::shared_ptr<PipeWireFrameStream> stream;
    {
        // The lock covers only taking a strong reference; the stream is read after it is released,
        // so a slow read does not hold up startStream.
        std::lock_guard lock(m_newest->mutex);
        stream = m_newest->stream.lock();
    }
    return stream ? stream->pictureArrivals() : std::vector<std::chrono::steady_clock::time_point> {};
}

QImage ScreenCastRegions::newestScreenPicture(const QRectF& part) const
{
    std::shared_ptr<PipeWireFrameStream> stream;
    {
        std::lock_guard lock(m_newest->mutex);
        // windowFrame keeps its value after a window share ends, so the answer stays null until
        // startStream next runs for a screen.
        if (!m_newest->windowFrame.isEmpty())
            return {};
        stream = m_newest->stream.lock();
    }
    try {
        return stream ? stream->latestPicturePart(part) : QImage();
    } catch (const CaptureServiceError&) {
        return {}; // the share ended: the recorder tells the user
    }
}

}
