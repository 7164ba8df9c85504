#pragma once

#include <QtCore/QString>

namespace kivo {

// A text of the review window from the "RecordingReview" table, the English
// text being the key.
QString reviewText(const char* english);

}
