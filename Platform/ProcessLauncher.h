#pragma once

#include "Platform/Error.h"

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

// Starts other programs that run on by themselves (an e-mail composer, an
// image viewer): the program and its arguments as a list, never through a
// shell, so no file name or desktop entry text is ever read as a command.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;

    // Returns once the program has started; throws ProcessLaunchError naming
    // `application` when it could not.
    virtual void startDetached(const std::string& application, const std::string& program,
        const std::vector<std::string>& arguments) = 0;

    static ProcessLauncher& system();
};

}
