/*
 * Runs a converter program as a child process and collects the end of what it prints on standard
 * error. A loop empties the pipe in short steps and checks for a cancel and the deadline between
 * them. How the child ended then decides between an error and the returned text.
 */
#include "KivoEngines/EngineToolProcess.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/EngineChildProcess.h"
#include "Platform/CancelledError.h"

#include <array>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kivo {

namespace {

constexpr std::size_t engineToolErrorTail = 4096;

// Reads what the error pipe holds, keeping the last part; false at its end.
bool engineToolDrainErrors(int pipe, std::string& errors)
{
    std::array<char, 4096> buffer;
    while (true) {
        const ssize_t count = ::read(pipe, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        // The pipe is empty but a writer still holds it open.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (count <= 0)
            return false;
        errors.append(buffer.data(), static_cast<std::size_t>(count));
        // The oldest bytes go first: 4096 kept plus 100 new make 4196, and the first 100 are
        // erased.
        if (errors.size() > engineToolErrorTail)
            errors.erase(0, errors.size() - engineToolErrorTail);
    }
}

struct EngineToolNullDevice {
    int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ~EngineToolNullDevice()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}

std::filesystem::path findEngineTool(std::initializer_list<const char*> candidates)
{
    for (const char* candidate : candidates)
        if (::access(candidate, X_OK) == 0)
            return candidate;
    return {};
}

std::string runEngineTool(const EngineToolRun& run)
{
    const std::string programName = run.program.filename().string();
    const EngineToolNullDevice discard;
    std::optional<EngineChildProcess> process;
    try {
        process.emplace(EngineChildSetup { run.program.string(), run.arguments, run.workingFolder, run.environment, discard.fd, -1 });
    } catch (const std::system_error&) {
        throw EngineToolError(EngineToolError::Case::notStarted, "The program \"" + programName + "\" could not be started.");
    }

    std::string errors;
    bool errorOpen = true;
    const auto deadline = std::chrono::steady_clock::now() + run.timeLimit;
    // Waiting in short steps lets a cancelled job stop the program at once.
    while (process->isRunning()) {
        if (errorOpen) {
            pollfd wait { process->errorPipe(), POLLIN, 0 };
            ::poll(&wait, 1, 100);
            // Emptying the pipe each round keeps a talkative program from blocking on a full one.
            errorOpen = engineToolDrainErrors(process->errorPipe(), errors);
        } else {
            // A program may close its standard error and run on; poll() would then return at once
            // each time, so the wait is on the child instead.
            process->waitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
        }
        if (CurrentTask::isCancelled()) {
            process->kill();
            throw CancelledError();
        }
        // A program that ended during this step is judged by how it ended, not by the deadline.
        if (!process->isRunning())
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            process->kill();
            throw EngineToolError(EngineToolError::Case::timedOut, "The program \"" + programName + "\" took too long.");
        }
    }
    // The last words may still be in the pipe; reading does not block, so a descendant that holds
    // it open cannot stall this.
    if (errorOpen)
        engineToolDrainErrors(process->errorPipe(), errors);
    // Nothing it started writes on into the work folder once the run is over.
    process->kill();
    if (!process->end().succeeded())
        throw EngineToolError(EngineToolError::Case::failed, "The program \"" + programName + "\" failed: " + errors);
    return errors;
}

}
