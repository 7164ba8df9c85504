#include "testsupport/HelperProcess.h"

#include <QProcess>

namespace kivo::test {

HelperRun runHelperProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment, int timeoutMilliseconds)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(timeoutMilliseconds);
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    HelperRun run;
    run.output = process.readAllStandardOutput().toStdString();
    run.error = process.readAllStandardError().toStdString();
    run.succeeded = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!finished)
        run.error = "did not end in time. " + run.error;
    else if (!run.succeeded && run.error.empty())
        run.error = process.errorString().toStdString();
    return run;
}

}
