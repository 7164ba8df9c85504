#pragma once

#include <optional>
#include <string>

struct _GAppInfo;

namespace kivo {

// The desktop entry of an application known by its window class: the name
// people read and the icon the menus show. Looked up through GIO by the
// entry's file name (the instance or class, as given and in lower case), then
// by StartupWMClass; answers are kept for the life of the process. Safe from
// any thread.
struct DesktopApplicationEntry {
    std::string id; // the entry's file name, "org.gnome.Calculator.desktop"
    std::string name;
    std::string iconName; // a theme name or a file path; empty when none

    static std::optional<DesktopApplicationEntry> find(const std::string& instanceName, const std::string& className);
    // An application's icon: a theme name, a file path, or empty.
    static std::string iconNameOf(_GAppInfo* info);
};

}
