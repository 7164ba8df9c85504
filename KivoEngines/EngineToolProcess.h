#pragma once

#include "Platform/Error.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

// A converter program the engines run (Ghostscript, pandoc, LibreOffice) that
// could not be started, ran past its time limit, or failed.
class EngineToolError : public Error {
public:
    enum class Case { notStarted, timedOut, failed };
    EngineToolError(Case errorCase, const std::string& message) : Error(message), m_case(errorCase) { }
    Case errorCase() const { return m_case; }

private:
    Case m_case;
};

// One run of a converter program: an argument list, never a shell; the
// working folder is the run's private folder; standard input is closed and
// only the last part of what it prints on standard error is kept.
struct EngineToolRun {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::filesystem::path workingFolder;
    std::chrono::milliseconds timeLimit { 120'000 };
    // Set over our own environment for this run.
    std::vector<std::pair<std::string, std::string>> environment {};
};

// Runs the program to its end. The running job's cancellation kills it and
// throws CancelledError; a run past its time limit is killed and throws
// EngineToolError::timedOut; a program that cannot start, or that ends other
// than with status 0, throws EngineToolError. Returns its standard error tail.
std::string runEngineTool(const EngineToolRun& run);

// The first of the paths that is an executable file, or empty.
std::filesystem::path findEngineTool(std::initializer_list<const char*> candidates);

}
