// kivo-vesk-send: what the desktop's own shortcuts run (GNOME's custom
// shortcuts on Wayland). It hands one action verb ("capture area") to the
// running app over the session bus and leaves, without loading the toolkit
// and the two hundred libraries the full program maps: a shortcut's second
// start of the full program spent most of its half second there. With no app
// running, it becomes the full program beside it, with the same arguments, so
// the shortcut starts the app and its capture as before.

#include "KivoVeskApp/Sender/VeskActionSender.h"
#include "KivoVeskApp/Shell/VeskShellVerbs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <limits.h>
#include <unistd.h>

using namespace kivo;

namespace {

constexpr const char* senderName = "kivo-vesk-send";
constexpr const char* fullProgramName = "kivo-vesk";

void printSenderUsage(std::FILE* to)
{
    std::fprintf(to,
        "Usage: %s VERB\n"
        "       VERB: %s\n"
        "Hands the request to the running Kivo Vesk, or starts %s with it.\n"
        "Files, URLs and the other commands: %s --help\n",
        senderName, VeskShellVerbs::actionVerbUsage(), fullProgramName, fullProgramName);
}

// The full program installed beside this one (same version, same place);
// none when the system cannot say where this program lies.
std::optional<std::string> fullProgramBesideSender()
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return std::nullopt;
    std::string path(self, static_cast<std::size_t>(length));
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::nullopt;
    return path.substr(0, slash + 1) + fullProgramName;
}

// Becomes the full program with these arguments; returns only on failure.
// Without its place beside this one it is looked up on PATH, as a shell would:
// a bare name given to execv would run whatever of that name lies in the
// current folder.
int startFullProgram(int argc, char** argv)
{
    const std::optional<std::string> beside = fullProgramBesideSender();
    const std::string program = beside.value_or(fullProgramName);
    std::vector<char*> arguments;
    arguments.push_back(const_cast<char*>(program.c_str()));
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    if (beside)
        ::execv(program.c_str(), arguments.data());
    else
        ::execvp(program.c_str(), arguments.data());
    std::fprintf(stderr, "%s: could not start %s: %s\n", senderName, program.c_str(), std::strerror(errno));
    return 127;
}

}

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        printSenderUsage(stderr);
        return 2;
    }
    if (arguments.front() == "--help" || arguments.front() == "-h") {
        printSenderUsage(stdout);
        return 0;
    }
    const auto verb = VeskShellVerbs::parse(arguments);
    if (!verb) {
        std::fprintf(stderr, "%s: '%s' is not a verb it sends (%s)\n", senderName, arguments.front().c_str(),
            VeskShellVerbs::actionVerbUsage());
        return 2;
    }
    if (!verb->problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", senderName, verb->problem.c_str());
        return 2;
    }

    std::string error;
    switch (VeskActionSender::send(verb->action, VeskShellVerbs::launchPlatformData(), &error)) {
    case VeskActionSender::Outcome::sent:
        return 0;
    case VeskActionSender::Outcome::noInstance:
    case VeskActionSender::Outcome::noBus:
        // The full program reads the same arguments and launch tokens, and
        // either becomes the app or hands the request on itself.
        return startFullProgram(argc, argv);
    case VeskActionSender::Outcome::failed:
        break;
    }
    std::fprintf(stderr, "%s: Kivo Vesk is running but did not answer: %s\n", senderName, error.c_str());
    return 1;
}
