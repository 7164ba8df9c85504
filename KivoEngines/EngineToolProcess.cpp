#include "KivoEngines/EngineToolProcess.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "Platform/CancelledError.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>

#include <unistd.h>

namespace kivo {

namespace {

constexpr qsizetype engineToolErrorTail = 4096;

void engineToolStop(QProcess& process)
{
    process.kill();
    process.waitForFinished(5000);
}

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
    QProcess process;
    QStringList arguments;
    for (const std::string& argument : run.arguments)
        arguments << QString::fromStdString(argument);
    process.setProgram(QString::fromStdString(run.program.string()));
    process.setArguments(arguments);
    process.setWorkingDirectory(QString::fromStdString(run.workingFolder.string()));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(30'000))
        throw EngineToolError(EngineToolError::Case::notStarted, "The program \"" + programName + "\" could not be started.");

    QByteArray errors;
    QElapsedTimer clock;
    clock.start();
    // Waiting in short steps lets a cancelled job stop the program at once.
    while (!process.waitForFinished(100)) {
        errors += process.readAllStandardError();
        if (errors.size() > engineToolErrorTail)
            errors = errors.right(engineToolErrorTail);
        if (CurrentTask::isCancelled()) {
            engineToolStop(process);
            throw CancelledError();
        }
        if (process.state() == QProcess::NotRunning)
            break;
        if (clock.elapsed() > run.timeLimit.count()) {
            engineToolStop(process);
            throw EngineToolError(EngineToolError::Case::timedOut, "The program \"" + programName + "\" took too long.");
        }
    }
    errors += process.readAllStandardError();
    if (errors.size() > engineToolErrorTail)
        errors = errors.right(engineToolErrorTail);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw EngineToolError(EngineToolError::Case::failed, "The program \"" + programName + "\" failed: " + errors.toStdString());
    return errors.toStdString();
}

}
