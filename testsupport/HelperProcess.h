#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <string>

namespace kivo::test {

// What a helper program left behind when it ended.
struct HelperRun {
    bool succeeded = false; // ended normally with exit code 0
    std::string output;
    std::string error;
};

// Runs a helper program (openssl, python3, aws...) to its end and collects what
// it printed. It is given two minutes unless told otherwise (-1: no limit).
HelperRun runHelperProcess(const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(), int timeoutMilliseconds = 120'000);

}
