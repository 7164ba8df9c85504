#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace kivo {

// The answer of an asynchronous effect, delivered once on the main thread: a
// value, or the error it failed with.
template <class T>
using VeskAsync = std::function<void(std::optional<T> value, std::exception_ptr error)>;

// A sibling app that may hold the same shortcuts.
struct VeskConflict {
    enum class Kind { legacyTrellRunning, trellVersionUnavailable };
    Kind kind = Kind::legacyTrellRunning;
    std::string version; // legacyTrellRunning only
    bool operator==(const VeskConflict&) const = default;
};

struct VeskRunningApplication {
    std::string bundleID;
    std::optional<std::string> buildVersion;
};

// Whether the desktop's own screenshot tool takes keys: yes, no, or unreadable.
enum class VeskShortcutState { off, on, unreadable };

// What became of the raw copy of a capture to the clipboard.
enum class VeskRawCopy { copied, refused, encodingFailed };

}
