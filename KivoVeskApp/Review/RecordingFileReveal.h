#pragma once

#include <QtDBus/QDBusConnection>

#include <filesystem>

namespace kivo {

class ProcessLauncher;

// "Show in Files": the desktop's file manager opens the file's folder with the
// file selected (org.freedesktop.FileManager1.ShowItems on the session bus).
// Without a file manager on the bus, or when it answers with an error or not
// within the time limit, the folder is opened with xdg-open instead (an
// argument list, never a shell). Returns at once; the answer comes later.
namespace RecordingFileReveal {

inline constexpr int fileManagerTimeoutMilliseconds = 3000;

void reveal(const std::filesystem::path& file, const QDBusConnection& bus, ProcessLauncher& launcher);
void reveal(const std::filesystem::path& file);

}

}
