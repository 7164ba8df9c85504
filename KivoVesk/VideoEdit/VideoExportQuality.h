#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kivo {

// The export's resolution choice: the cropped source size, or a height cap.
enum class VideoExportQuality { original, p1080, p720 };

std::string rawValue(VideoExportQuality quality);
std::optional<VideoExportQuality> videoExportQuality(const std::string& raw);
const std::vector<VideoExportQuality>& allVideoExportQualities();
// The height cap, none for original.
std::optional<int> heightCap(VideoExportQuality quality);

}
