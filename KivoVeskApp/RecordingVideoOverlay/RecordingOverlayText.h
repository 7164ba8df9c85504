#pragma once

#include <QtCore/QString>

#include <cstdint>

namespace kivo {

// A text of the video overlay in the user's language (the review's table, the
// English text as key).
QString recordingOverlayText(const char* englishKey);

// "Blur %lld" filled with a region's number, after the lookup.
QString recordingOverlayBlurTitle(std::int64_t number);

}
