#pragma once

#include "Platform/Error.h"

#include <functional>
#include <string>
#include <vector>

namespace kivo {

// A program that could not be started (missing, not executable).
class ProcessLaunchError : public Error {
public:
    explicit ProcessLaunchError(const std::string& application)
        : Error("The application \u201c" + application + "\u201d could not be started.")
    {
    }
};

// How a started program ended.
struct ProcessEnd {
    bool exited = true; // false: a signal ended it
    int status = 0;     // its exit status, or the number of that signal
    bool succeeded() const { return exited && status == 0; }
};

// Starts other programs that run on by themselves (an e-mail composer, an
// image viewer): the program and its arguments as a list, never through a
// shell, so no file name or desktop entry text is ever read as a command.
// They get no time limit: they are the user's programs, which we never stop.
class ProcessLauncher {
public:
    using EndHandler = std::function<void(const ProcessEnd&)>;

    virtual ~ProcessLauncher() = default;

    // Returns once the program has started; throws ProcessLaunchError naming
    // `application` when it could not. The program runs in a session of its
    // own and outlives us; `onEnd` runs on the main thread when it ends while
    // we still run.
    virtual void start(const std::string& application, const std::string& program,
        const std::vector<std::string>& arguments, EndHandler onEnd) = 0;

    static ProcessLauncher& system();
};

}
