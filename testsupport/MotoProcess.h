#pragma once

#include "testsupport/LoopbackCertificate.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <string>

namespace kivo::test {

// moto's S3 server over TLS on a free loopback port, started with the object and
// stopped with it. Its standard error goes to errorLog, or to ours when empty.
class MotoProcess {
public:
    MotoProcess(const LoopbackCertificate& certificate, const QProcessEnvironment& environment, const QString& errorLog = {});
    ~MotoProcess();
    MotoProcess(const MotoProcess&) = delete;
    MotoProcess& operator=(const MotoProcess&) = delete;

    // Started and accepting connections.
    bool isListening() const { return m_listening; }
    // Why it is not listening ("python3: not found", ...); empty when it is.
    const std::string& failure() const { return m_failure; }
    int port() const { return m_port; }
    std::string endpoint() const { return "https://127.0.0.1:" + std::to_string(m_port); }

private:
    QProcess m_process;
    int m_port = 0;
    bool m_listening = false;
    std::string m_failure;
};

}
