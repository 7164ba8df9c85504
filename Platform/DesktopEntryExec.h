#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// The command of a desktop entry's Exec key for one file, by freedesktop.org's
// desktop-entry rules: arguments split on spaces, double quotes
// with their backslash escapes, and the field codes %f %F %u %U (the file,
// passed as a plain path), %i (--icon and the icon), %c (the name), %k (the
// entry's own file) and %%. Deprecated codes are dropped. The file always
// stays one argument, whatever characters its name holds.
struct DesktopEntryCommand {
    std::string program;
    std::vector<std::string> arguments;
    bool operator==(const DesktopEntryCommand&) const = default;
};

struct DesktopEntryFields {
    std::string name;
    std::string icon;
    std::string entryFile;
};

// None when the Exec value is malformed (an open quote, an unknown field
// code, nothing to run) or takes no file at all.
std::optional<DesktopEntryCommand> expandDesktopEntryExec(std::string_view exec, const std::string& file,
    const DesktopEntryFields& fields = {});

}
