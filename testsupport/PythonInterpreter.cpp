#include "testsupport/PythonInterpreter.h"

#include <QFileInfo>
#include <QProcess>

namespace kivo::test {

namespace {

QString pythonInterpreterAsked()
{
    const QString byName = QStringLiteral("python3");
    QProcess python;
    python.start(byName, { QStringLiteral("-c"), QStringLiteral("import sys; sys.stdout.write(sys.executable)") });
    // A limit to end a hang, not to time: a loaded machine's first Python start can take seconds.
    if (!python.waitForFinished(60'000)) {
        python.kill();
        python.waitForFinished();
        return byName;
    }
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return byName;
    const QString path = QString::fromLocal8Bit(python.readAllStandardOutput()).trimmed();
    const QFileInfo file(path);
    return file.isAbsolute() && file.isFile() && file.isExecutable() ? path : byName;
}

}

const QString& pythonInterpreter()
{
    static const QString interpreter = pythonInterpreterAsked();
    return interpreter;
}

}
