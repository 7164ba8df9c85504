#pragma once

#include <QtGui/QImage>

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kivo {

// The icons of file types as the wheel's centre shows them: the icon theme's
// picture for a MIME type, rendered once at 80 × 80 pixels (40 points at 2×)
// and kept for the life of the process. Reached from background threads; the
// lock serialises lookups and rendering, so a type is rendered at most once.
class WheelTypeIconCache {
public:
    static WheelTypeIconCache& shared();

    // None when no icon can be rendered for the type (nothing is stored then).
    std::optional<QImage> icon(const std::string& mimeType);

private:
    std::mutex m_lock;
    std::map<std::string, QImage> m_images;
};

}
