#pragma once

#include "KivoVesk/Capture/CaptureMode.h"

#include <QtCore/QUuid>
#include <QtGui/QImage>

#include <cstdint>
#include <optional>
#include <string>

namespace kivo {

// A recent capture as the status menu and the editor show it.
struct VeskRecentEntry {
    QUuid id;
    double date = 0; // seconds since 2001-01-01 00:00:00 UTC
    std::optional<CaptureMode> mode; // absent for copied images
    std::optional<std::string> title;
    std::optional<std::string> sourceApp;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    // 50 x 50 points (100 x 100 pixels at device pixel ratio 2), when known.
    std::optional<QImage> thumbnail;
};

}
