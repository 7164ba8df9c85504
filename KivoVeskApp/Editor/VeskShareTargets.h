#pragma once

#include "Platform/DesktopEntryExec.h"

#include <QtCore/QString>

#include <filesystem>
#include <string>
#include <vector>

namespace kivo {

// Where a shared image can go: "Email..." first, then the applications the
// desktop's MIME database lists for PNG images, each with the command its
// desktop entry gives for that one file.
struct VeskShareTarget {
    QString title;
    QString iconName; // a theme icon name or an icon file; empty for none
    std::string program;
    std::vector<std::string> arguments;
};

// Reads the desktop entries (under $XDG_DATA_HOME and $XDG_DATA_DIRS) through
// GIO; entries hidden from menus, our own entry and entries whose command
// cannot take a file are left out.
std::vector<VeskShareTarget> desktopShareTargets(const std::filesystem::path& file);

// Where several files can go together: "Email..." with every file attached,
// then the applications the MIME database lists for every one of the files'
// types. An application whose command takes one file is started once per file.
struct VeskFilesShareTarget {
    QString title;
    QString iconName;
    std::vector<DesktopEntryCommand> launches;
};
std::vector<VeskFilesShareTarget> desktopFilesShareTargets(const std::vector<std::filesystem::path>& files);

}
