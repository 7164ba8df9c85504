#pragma once

#include "KivoVesk/Recording/PointerSource.h"

#include <memory>
#include <mutex>
#include <string>

namespace kivo {

// The pointer of an X11 display: its image from XFixes (cached by serial), its
// position and buttons from QueryPointer, monitors from RandR. Every call fails
// softly (none) when the display or an extension is missing.
class X11PointerSource final : public PointerSource {
public:
    explicit X11PointerSource(const std::string& displayName = {});
    ~X11PointerSource() override;

    std::optional<PointerSnapshot> snapshot() override;
    std::optional<QRect> displayPixels(std::uint32_t displayID) override;
    std::optional<QRect> windowPixels(std::uint32_t windowID) override;

private:
    struct Connection;
    std::mutex m_mutex;
    std::unique_ptr<Connection> m_connection;
    QImage m_cachedImage;
    std::uint32_t m_cachedSerial = 0;
};

}
