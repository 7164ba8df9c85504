#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <string>

class QProcess;

namespace kivo::test {

// What a helper program left behind when it ended.
struct HelperRun {
    bool started = false;   // the program was found and began to run
    bool succeeded = false; // ended normally with exit code 0
    std::string output;
    std::string error; // what it printed on standard error, or why it did not run or end
};

// Runs a helper program (openssl, python3, aws...) to its end and collects what
// it printed. It is given two minutes unless told otherwise (-1: no limit).
HelperRun runHelperProcess(const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(), int timeoutMilliseconds = 120'000);

// Why a started process is not running, for a message: "openssl: not found" when
// the program is not on PATH, "<program>: could not be started (...)" when it is
// there but cannot run; empty when it did start.
std::string helperStartFailure(QProcess& process);

// Whether a program can be found: on PATH, or at the path given.
bool programIsAvailable(const QString& program);

}
