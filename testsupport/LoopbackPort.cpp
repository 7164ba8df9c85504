/*
 * Finds a loopback TCP port for a child server and tells when that server accepts connections, or
 * why it does not. A caller takes a number from freeLoopbackPort(), starts its server on it, polls
 * with waitUntilListening() and, if that gives false, asks whyNotListening() for a message.
 */
#include "testsupport/LoopbackPort.h"

#include "testsupport/HelperProcess.h"

#include <QProcess>

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo::test {

namespace {

sockaddr_in loopbackAddress(int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}

int freeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel pick a free port; getsockname() then reads back which one it was.
    sockaddr_in address = loopbackAddress(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool waitUntilListening(int port, QProcess& process)
{
    // Readiness polling of a child server; no result depends on how long it takes.
    for (int attempt = 0; attempt < 2400; ++attempt) {
        if (process.state() == QProcess::NotRunning)
            return false;
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopbackAddress(port);
        bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected)
            return true;
        // Serves as the pause between attempts and lets QProcess notice an exit without an event
        // loop; 2400 attempts of 50 ms make two minutes.
        process.waitForFinished(50);
    }
    return false;
}

std::string whyNotListening(QProcess& process)
{
    // Asked first, since a process that never started has no exit code of its own to report.
    if (std::string failure = helperStartFailure(process); !failure.empty())
        return failure;
    const std::string program = process.program().toStdString();
    if (process.state() != QProcess::NotRunning)
        return program + " runs but did not listen";
    if (process.exitStatus() == QProcess::CrashExit)
        return program + " crashed before it listened";
    return program + " ended with exit code " + std::to_string(process.exitCode()) + " before it listened";
}

}
