#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kivo {

// Base of every area's error. Where a operation "throws", our code throws a
// subclass carrying its case, its payload and the fixed English message, which
// is also the localisation key. Absence ("returns nil") is std::optional instead.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) { }
    std::string message() const { return what(); }

    // Why the system refused a write, where only a write meets that reason
    // (no room on the disk, a quota, a file size limit): what it says of the
    // file the user asked for when the refused file was a step on the way to
    // it (a movie written first in the app's own folder). Kept by an error
    // that wraps another.
    std::optional<std::error_code> writeRefusal() const { return m_writeRefusal; }
    void setWriteRefusal(std::optional<std::error_code> refusal) { m_writeRefusal = refusal; }

private:
    std::optional<std::error_code> m_writeRefusal;
};

}
