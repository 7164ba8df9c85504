#include "KivoVesk/Capture/ScreenCastPointerSource.h"

#include "KivoVesk/Capture/PipeWireFrameStream.h"

namespace kivo {

ScreenCastPointerSource::ScreenCastPointerSource(std::function<std::shared_ptr<PipeWireFrameStream>()> stream)
    : m_stream(std::move(stream))
{
}

std::optional<PointerSnapshot> ScreenCastPointerSource::snapshot()
{
    const auto stream = m_stream();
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
    const auto stream = m_stream();
    if (!stream || stream->streamSize().isEmpty())
        return std::nullopt;
    return QRect(QPoint(0, 0), stream->streamSize());
}

std::optional<QRect> ScreenCastPointerSource::windowPixels(std::uint32_t)
{
    return std::nullopt;
}

}
