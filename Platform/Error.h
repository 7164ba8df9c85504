#pragma once

#include <stdexcept>
#include <string>

namespace kivo {

// Base of every area's error. Where a operation "throws", our code throws a
// subclass carrying its case, its payload and the fixed English message, which
// is also the localisation key. Absence ("returns nil") is std::optional instead.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) { }
    std::string message() const { return what(); }
};

}
