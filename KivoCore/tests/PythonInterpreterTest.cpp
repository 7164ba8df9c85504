// The tests start their Python helpers through the interpreter's own file,
// asked once, instead of "python3" on PATH (a version manager's shim script
// each time): it must be the very Python that "python3" names, with its
// packages (moto, boto3), not another one on the machine.

#include "testsupport/HelperProcess.h"
#include "testsupport/PeerRequirement.h"
#include "testsupport/PythonInterpreter.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kivo;

TEST(TestPythonInterpreter, IsThePythonThatPathNamesWithItsPackages)
{
    SKIP_OR_FAIL_WITHOUT_PEER(test::programIsAvailable(QStringLiteral("python3")), "python3");
    const QString& interpreter = test::pythonInterpreter();
    const QFileInfo file(interpreter);
    ASSERT_TRUE(file.isAbsolute() && file.isExecutable()) << interpreter.toStdString();
    EXPECT_EQ(&test::pythonInterpreter(), &interpreter) << "asked again instead of once";

    // Where it lives, what it is, and where it finds its packages.
    const QStringList describe { QStringLiteral("-c"),
        QStringLiteral("import sys; print(sys.prefix, sys.base_prefix, sys.version, sys.path[1:])") };
    const test::HelperRun byName = test::runHelperProcess(QStringLiteral("python3"), describe);
    const test::HelperRun resolved = test::runHelperProcess(interpreter, describe);
    ASSERT_TRUE(byName.succeeded) << byName.error;
    ASSERT_TRUE(resolved.succeeded) << resolved.error;
    EXPECT_EQ(resolved.output, byName.output);
}
