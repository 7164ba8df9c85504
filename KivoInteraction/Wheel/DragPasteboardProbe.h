#pragma once

#include <optional>

namespace kivo {

// Paces the reads of the drag selection during one press of the mouse button:
// at most one every 0.05 s, none once files were found. Instants are seconds
// on a monotonic clock. The owner stops retrying at `retryDeadline`.
struct DragPasteboardProbe {
    std::optional<double> nextRead;
    std::optional<double> retryDeadline; // the first read of the press + 2 s
    bool foundFiles = false;

    bool shouldRead(double now);
};

}
