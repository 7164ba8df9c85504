/*
 * Runs a Python server script as a child process for the object's life. The constructor picks a
 * port, starts the script with the certificate's two files and blocks until it accepts connections
 * or is given up on; a failure is kept as a message, not thrown.
 */
#include "testsupport/MotoProcess.h"

#include "testsupport/LoopbackPort.h"
#include "testsupport/PythonInterpreter.h"

namespace kivo::test {

MotoProcess::MotoProcess(const LoopbackCertificate& certificate, const QProcessEnvironment& environment, const QString& errorLog)
    : m_port(freeLoopbackPort())
{
    m_process.setProcessEnvironment(environment);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    if (errorLog.isEmpty())
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        m_process.setStandardErrorFile(errorLog);
    m_process.start(pythonInterpreter(),
        { QStringLiteral(KIVO_SOURCE_DIR "/testsupport/moto_server.py"), "-H", "127.0.0.1", "-p", QString::number(m_port), "-c",
            QString::fromStdString(certificate.certificate), "-k", QString::fromStdString(certificate.key) });
    m_listening = waitUntilListening(m_port, m_process);
    if (!m_listening)
        m_failure = whyNotListening(m_process) + " (python3 testsupport/moto_server.py: is moto installed? scripts/install-deps)";
}

MotoProcess::~MotoProcess()
{
    // Asked to end first, and killed if that takes over five seconds; the last wait collects the
    // killed process before m_process is destroyed.
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

}
