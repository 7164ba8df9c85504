#pragma once

#include "KivoVesk/Recording/PointerSource.h"

#include <QtCore/QSize>

#include <functional>
#include <memory>

namespace kivo {

class PipeWireFrameStream;

// The pointer as a screen share's stream reports it (metadata beside the
// frames), in that stream's pixels: the shared display spans the whole
// stream; a shared window spans the stream's picture, fitted into frames of
// its first size. Wayland tells no client about buttons pressed elsewhere, so
// no button is ever down, and no click ring can be drawn; windows the
// desktop's picker did not choose have no place a client can read.
class ScreenCastPointerSource final : public PointerSource {
public:
    struct Share {
        std::shared_ptr<PipeWireFrameStream> stream; // none: no share is open
        QSize windowFrame; // a window share's frame size; empty for a screen
    };
    // `share` answers the share to read now.
    explicit ScreenCastPointerSource(std::function<Share()> share);

    std::optional<PointerSnapshot> snapshot() override;
    std::optional<QRect> displayPixels(std::uint32_t displayID) override;
    // The window share's part of its stream, whatever the id: the one window
    // a client can see is the one the desktop's picker chose.
    std::optional<QRect> windowPixels(std::uint32_t windowID) override;

private:
    std::function<Share()> m_share;
};

}
