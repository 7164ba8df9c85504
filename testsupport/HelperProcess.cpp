/*
 * Runs a helper program, blocking the caller, and gathers its output, its errors and whether it
 * succeeded. A program that could not start is reported through helperStartFailure() and returns
 * before started is set, so tests can tell it from one that ran and failed.
 */
#include "testsupport/HelperProcess.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace kivo::test {

// A name with a slash is checked as a path; a bare name is looked up in this process's PATH, not
// in the environment handed to the helper.
bool programIsAvailable(const QString& program)
{
    if (program.contains('/'))
        return QFileInfo(program).isExecutable();
    return !QStandardPaths::findExecutable(program).isEmpty();
}

std::string helperStartFailure(QProcess& process)
{
    if (process.state() == QProcess::NotRunning && process.error() != QProcess::FailedToStart)
        return {}; // it ran and has ended: not a start failure
    if (process.state() != QProcess::NotRunning && process.waitForStarted(30'000))
        return {};
    const QString program = process.program();
    if (!programIsAvailable(program))
        return program.toStdString() + ": not found";
    return program.toStdString() + ": could not be started (" + process.errorString().toStdString() + ")";
}

HelperRun runHelperProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment, int timeoutMilliseconds)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    HelperRun run;
    if (std::string failure = helperStartFailure(process); !failure.empty()) {
        run.error = failure;
        return run;
    }
    run.started = true;
    const bool finished = process.waitForFinished(timeoutMilliseconds);
    if (!finished) {
        process.kill();
        // Waits for the killed process to go, so that what it wrote before is still collected
        // below.
        process.waitForFinished(5000);
    }
    run.output = process.readAllStandardOutput().toStdString();
    run.error = process.readAllStandardError().toStdString();
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    run.succeeded = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!finished)
        run.error = "did not end in time. " + run.error;
    else if (!run.succeeded && run.error.empty())
        run.error = process.errorString().toStdString();
    return run;
}

}
