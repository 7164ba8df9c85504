#include "Platform/UserFileMode.h"

#include <fstream>
#include <string>

namespace kivo {

std::filesystem::perms userFilePermissions()
{
    // The kernel reports the umask in /proc/self/status; umask() itself can only
    // be read by setting it, which races with every other thread creating files.
    unsigned mask = 022;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) {
            mask = static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
            break;
        }
    }
    return static_cast<std::filesystem::perms>(0666 & ~mask);
}

}
