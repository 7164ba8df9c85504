#pragma once

#include "KivoVesk/Recording/PointerSource.h"

#include <functional>
#include <memory>

namespace kivo {

class PipeWireFrameStream;

// The pointer as a screen share's stream reports it (metadata beside the
// frames), in that stream's pixels: the shared display spans the whole
// stream. Wayland tells no client about buttons pressed elsewhere, so no
// button is ever down, and no click ring can be drawn; windows have no place
// a client can read.
class ScreenCastPointerSource final : public PointerSource {
public:
    // `stream` answers the stream to read now (none: no share is open).
    explicit ScreenCastPointerSource(std::function<std::shared_ptr<PipeWireFrameStream>()> stream);

    std::optional<PointerSnapshot> snapshot() override;
    std::optional<QRect> displayPixels(std::uint32_t displayID) override;
    std::optional<QRect> windowPixels(std::uint32_t windowID) override;

private:
    std::function<std::shared_ptr<PipeWireFrameStream>()> m_stream;
};

}
