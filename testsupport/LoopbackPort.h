#pragma once

#include <string>

class QProcess;

namespace kivo::test {

// A free TCP port on loopback at the time of asking.
int freeLoopbackPort();

// Waits until something accepts connections on the port (up to two minutes on a
// loaded machine); false when the process died first or never listened.
bool waitUntilListening(int port, QProcess& process);

// Why a server process is not listening, for a message: "python3: not found",
// "python3 ended with exit code 1 before it listened", or that it never listened.
std::string whyNotListening(QProcess& process);

}
