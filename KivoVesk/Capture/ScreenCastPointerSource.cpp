/*
 * Answers pointer questions from the cursor metadata of a screen share's stream. Each call asks
 * m_share afresh and holds the stream only until it returns, so a newly opened share is picked up
 * by the next call. An empty windowFrame marks a screen share, so for one Share at most one of
 * displayPixels and windowPixels gives an area.
 */
#include "KivoVesk/Capture/ScreenCastPointerSource.h"

#include "KivoVesk/Capture/PipeWireFrameStream.h"
#include "KivoVesk/Capture/ScreenCastRegionSource.h"

namespace kivo {

ScreenCastPointerSource::ScreenCastPointerSource(std::function<Share()> share)
    : m_share(std::move(share))
{
}

std::optional<PointerSnapshot> ScreenCastPointerSource::snapshot()
{
    const auto stream = m_share().stream;
    if (!stream)
        return std::nullopt;
    const auto cursor = stream->cursor();
    if (!cursor)
        return std::nullopt;
    PointerSnapshot snapshot;
    snapshot.image = cursor->image;
    snapshot.hotspot = cursor->hotspot;
    snapshot.position = cursor->position;
    snapshot.serial = cursor->serial;
    return snapshot;
}

std::optional<QRect> ScreenCastPointerSource::displayPixels(std::uint32_t)
{
    const Share share = m_share();
    if (!share.stream || !share.windowFrame.isEmpty() || share.stream->streamSize().isEmpty())
        return std::nullopt;
    return QRect(QPoint(0, 0), share.stream->streamSize());
}

std::optional<QRect> ScreenCastPointerSource::windowPixels(std::uint32_t)
{
    const Share share = m_share();
    if (!share.stream || share.windowFrame.isEmpty())
        return std::nullopt;
    // Maps the whole frame back into picture pixels, so the area starts at a negative coordinate
    // where the frame has black bars.
    const QRect shown = ScreenCastRegionSource::letterboxShownArea(share.stream->pictureSize(), share.windowFrame);
    if (shown.isEmpty())
        return std::nullopt;
    return shown;
}

}
