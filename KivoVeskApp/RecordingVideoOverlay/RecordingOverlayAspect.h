#pragma once

#include <QtCore/QString>

#include <array>
#include <optional>

namespace kivo {

// The aspect lock of the crop bar: the width-to-height ratio of the output
// picture, or none.
enum class RecordingOverlayAspect : unsigned char { free, widescreen, standard, square };

namespace RecordingOverlayAspects {

// Every case in the order the crop bar lists them.
const std::array<RecordingOverlayAspect, 4>& allCases();

// Output width over height: 16/9, 4/3, 1; none for free.
std::optional<double> ratio(RecordingOverlayAspect aspect);

// "Free", "16:9", "4:3", "1:1", localized in the review's table.
QString title(RecordingOverlayAspect aspect);

}

}
