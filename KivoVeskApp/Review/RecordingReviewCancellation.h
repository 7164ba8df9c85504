#pragma once

#include <exception>

namespace kivo {

// Whether an error is the cancellation of review work (an export cancelled by
// the bar, a window closed while it loaded): such an error is never shown.
bool isReviewCancellation(std::exception_ptr error);

}
