#pragma once

class QProcess;

namespace kivo::test {

// A free TCP port on loopback at the time of asking.
int freeLoopbackPort();

// Waits until something accepts connections on the port (up to two minutes on a
// loaded machine); false when the process died first or never listened.
bool waitUntilListening(int port, QProcess& process);

}
